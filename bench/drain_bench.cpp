// The window's tick against a real update: the launcher's own update run
// brings an empty game folder up to a release in a local folder while a
// second thread plays the window's 50 ms tick (drain_host_events) on the
// window's folding queue. Prints, as one line of `key=value` pairs:
//   lag_ms        last game file written (its modification time) to the tick
//                 that hands the page the completion patch;
//   run_ms        the update run from start to end;
//   records_ms    when a cache file is named: what the update's last step,
//                 the verification cache's records of the downloaded files,
//                 costs right after the run (one flush of their data to disk,
//                 then the cache file read, extended and written);
//   ticks, most_events_per_tick, most_scripts_per_tick, tick_median_ms,
//   tick_worst_ms (the host's own time per tick), queue_peak, folded,
//   received;
// and writes every tick's scripts, one JSON array per line, to SCRIPTS (for
// bench/page_ticks.mjs, which replays them in the page).
//
//   bench_drain SOURCE_FOLDER GAME_FOLDER SCRIPTS [APPDATA_CACHE_FILE]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/messages.h"
#include "core/settings.h"
#include "gui/event_folding.h"
#include "gui/page_patch.h"
#include "net/http_profiles.h"
#include "patcher/freshness.h"
#include "patcher/update_run.h"
#include "patcher/verified_downloads.h"
#include "platform/platform.h"

using namespace launcher;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The newest modification time below `dir`, in nanoseconds since 1970.
std::int64_t newest_write_ns(const fs::path& dir) {
  std::int64_t newest = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto t = std::chrono::file_clock::to_sys(e.last_write_time());
    newest = std::max<std::int64_t>(newest,
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  }
  return newest;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_drain SOURCE_FOLDER GAME_FOLDER SCRIPTS [CACHE_FILE]\n");
    return 2;
  }
  const std::string source = argv[1];
  const fs::path game = argv[2];
  std::ofstream scripts_out(argv[3], std::ios::binary);

  Config config = default_config();
  config.server.update_server_url = source;
  config.server.mirrors.clear();
  config.server.manifest_public_key = "";
  config.game.game_path = game.string();
  config.game.auto_start_game = false;

  auto [events, receiver] = make_channel<HostEvent>(gui::fold_on_arrival);
  patcher::PatcherContext ctx;
  ctx.events = events;
  ctx.config = config;
  ctx.http = net::make_main_client(config.network, events);
  ctx.active_source->set(source);
  // The records step is timed on its own after the run (below).
  LauncherSettings settings;
  settings.cache_in_appdata = false;
  ctx.settings = std::make_shared<SharedSettings>(settings);
  patcher::UpdateRunOptions options;

  std::atomic<bool> done{false};
  std::int64_t completion_ns = 0;
  std::vector<double> tick_ms;
  gui::HostViewState state;
  gui::DrainStats stats;
  std::jthread window([&] {
    for (;;) {
      const auto t0 = Clock::now();
      std::vector<std::string> scripts;
      std::deque<HostEvent> taken = receiver.try_recv_all();
      const bool had = !taken.empty();
      const bool completes = std::any_of(taken.begin(), taken.end(), [](const HostEvent& e) {
        return std::holds_alternative<ev::UpdateCompleted>(e) || std::holds_alternative<ev::UpdateFailed>(e);
      });
      stats.most_events_per_tick = std::max(stats.most_events_per_tick, taken.size());
      scripts = gui::tick_scripts(std::move(taken), "en", state);
      if (had) {
        tick_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        stats.most_scripts_per_tick = std::max(stats.most_scripts_per_tick, scripts.size());
        ++stats.ticks;
        scripts_out << nlohmann::json(scripts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
      }
      if (completes && completion_ns == 0) completion_ns = now_ns();
      if (done.load() && !had) break;
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50));
    }
  });

  std::atomic<bool> verified{false};
  const auto r0 = Clock::now();
  auto result = patcher::run_update(ctx, false, false, config.game, {}, verified, {}, options);
  const double run_ms = std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
  double records_ms = 0;
  if (argc > 4 && result) {
    // The files as the update's tasks collect them, then the step itself.
    auto manifest = nlohmann::json::parse(std::ifstream(fs::path(source) / "game" / "manifest.json"));
    std::vector<patcher::VerifiedDownload> files;
    for (const auto& f : manifest["files"]) {
      const std::string path = f["path"];
      const fs::path local = game / path;
      const auto st = platform::file_stat(local);
      if (st) files.push_back({path, local, st->size, st->modified_unix_sec, f["sha256"]});
    }
    const auto t0 = Clock::now();
    auto saved = patcher::save_download_records(game, files, fs::path(argv[4]), patcher::unix_now());
    records_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!saved) std::fprintf(stderr, "records: %s\n", saved.error().c_str());
  }
  done.store(true);
  window.join();
  if (!result) {
    std::fprintf(stderr, "update failed: %s\n", result.error().c_str());
    return 1;
  }
  const std::int64_t last_write = newest_write_ns(game);
  std::sort(tick_ms.begin(), tick_ms.end());
  const ChannelStats q = receiver.stats();
  std::printf("lag_ms=%.1f run_ms=%.0f records_ms=%.0f ticks=%zu most_events_per_tick=%zu most_scripts_per_tick=%zu "
              "tick_median_ms=%.3f tick_worst_ms=%.3f queue_peak=%zu folded=%llu received=%llu\n",
              (completion_ns - last_write) / 1e6, run_ms, records_ms, stats.ticks, stats.most_events_per_tick,
              stats.most_scripts_per_tick, tick_ms.empty() ? 0.0 : tick_ms[tick_ms.size() / 2],
              tick_ms.empty() ? 0.0 : tick_ms.back(), q.peak_length, static_cast<unsigned long long>(q.replaced),
              static_cast<unsigned long long>(q.received));
  return 0;
}
