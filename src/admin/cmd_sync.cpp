// launcher-admin sync: the launcher's own update run, headless, on one game
// folder: clean-up, manifest, check, downloads, with the events as lines.
// One update per folder: when another one (a launcher window or another
// sync) holds the folder, the sync fails at once, or with --wait waits for it.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/command.h"
#include "admin/options.h"
#include "app/event_lines.h"
#include "core/config.h"
#include "core/crash.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/update_source.h"
#include "net/http_profiles.h"
#include "patcher/context.h"
#include "patcher/update_run.h"
#include "platform/termination_signals.h"

namespace launcher::admin {
namespace {

constexpr const char* kUsage =
    "sync --source SOURCE --dir GAMEDIR [--key HEX] [--ca-file PEM] [--full] [--parallel N] [--wait] [--mirror URL]...";

// How long an interrupted run may take to stop in order (it keeps partial
// downloads for the next start) before the process ends regardless.
constexpr std::chrono::seconds kStopGrace{3};

struct SyncArgs {
  std::string source;
  std::string dir;
  std::string key;
  std::string ca_file;
  bool full = false;
  bool wait = false;
  std::optional<std::uint64_t> parallel;
  // Other mirrors of the same release, for the run to turn to when the source stops answering.
  std::vector<std::string> mirrors;
};

std::optional<SyncArgs> parse_args(const std::vector<std::string>& args, std::string& error) {
  SyncArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--full") {
      out.full = true;
    } else if (a == "--wait") {
      out.wait = true;
    } else if (a == "--source" || a == "--dir" || a == "--key" || a == "--parallel" || a == "--ca-file" ||
               a == "--mirror") {
      auto v = value();
      if (!v) return std::nullopt;
      if (a == "--source") out.source = *v;
      else if (a == "--mirror") out.mirrors.push_back(*v);
      else if (a == "--dir") out.dir = *v;
      else if (a == "--key") out.key = *v;
      else if (a == "--ca-file") out.ca_file = *v;
      else {
        const auto n = whole_number(*v, 6);
        if (!n) {
          error = "--parallel needs a number";
          return std::nullopt;
        }
        out.parallel = *n;
      }
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (text::trim(out.source).empty()) error = "--source is required";
  else if (out.dir.empty()) error = "--dir is required";
  if (!error.empty()) return std::nullopt;
  return out;
}

int run_sync(const std::vector<std::string>& raw) {
  std::string error;
  auto args = parse_args(raw, error);
  if (!args) {
    std::fprintf(stderr, "launcher-admin sync: %s\nusage: launcher-admin %s\n", error.c_str(), kUsage);
    return 2;
  }

  Config config = default_config();
  config.server.update_server_url = args->source;
  config.server.mirrors.clear();
  config.server.manifest_public_key = args->key;
  config.network.update_ca_file = args->ca_file;
  config.game.game_path = args->dir;
  config.game.auto_start_game = false;

  LauncherSettings settings = load_settings(config);
  if (args->parallel) settings.max_parallel_downloads = *args->parallel;

  auto [events, receiver] = make_channel<HostEvent>();
  auto ctx = std::make_shared<patcher::PatcherContext>();
  ctx->events = events;
  ctx->config = config;
  ctx->http = net::make_main_client(config.network, events);
  ctx->active_source->set(std::string(text::strip_trailing(text::trim(args->source), '/')));
  ctx->settings = std::make_shared<SharedSettings>(settings);
  if (!args->mirrors.empty()) {
    // The source first, then the other mirrors, each named by its address.
    ctx->mirrors.push_back({normalize_source_url(args->source), normalize_source_url(args->source)});
    for (const auto& url : args->mirrors)
      ctx->mirrors.push_back({normalize_source_url(url), normalize_source_url(url)});
  }

  if (text::trim(args->key).empty()) std::puts("[warning] no --key: the manifest signature is not checked");

  platform::watch_termination_requests(kStopGrace, "[result] failed: interrupted, and the run did not stop within 3 s");

  std::atomic<bool> finished{false};
  std::mutex finished_mu;
  std::condition_variable finished_cv;
  std::atomic<bool> files_verified{false};
  std::expected<void, std::string> result;
  std::jthread run([&] {
    const crash::ThreadSignalStack signal_stack;
    patcher::UpdateRunOptions options;
    options.folder_busy = args->wait ? patcher::FolderBusy::Wait : patcher::FolderBusy::Fail;
    result =
        patcher::run_update(*ctx, args->full, /*launch_after=*/false, config.game, {}, files_verified, {}, options);
    {
      std::lock_guard lock(finished_mu);
      finished.store(true);
    }
    finished_cv.notify_all();
    // Wakes the printing loop at once.
    ctx->send(ev::UpdateRunning{false});
  });

  app::EventLinePrinter printer(settings.language);
  auto print = [&](const HostEvent& e) {
    if (auto line = printer.line(e)) {
      std::fputs(line->c_str(), stdout);
      std::fputc('\n', stdout);
      // One status line per checked file: those are not worth a write each.
      if (!std::holds_alternative<ev::StatusText>(e)) std::fflush(stdout);
    }
  };
  // Events are taken in batches, as the window takes them on its tick: a check
  // sends two per file, and waking up for each costs more than printing it.
  while (!finished.load()) {
    if (platform::termination_requested()) ctx->cancel->store(true);
    if (auto e = receiver.recv_for(std::chrono::milliseconds(100))) {
      print(*e);
      for (const auto& more : receiver.try_recv_all()) print(more);
      // Let the next events gather, unless the run is over.
      std::unique_lock lock(finished_mu);
      finished_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished.load(); });
    }
  }
  run.join();
  while (auto e = receiver.try_recv()) print(*e);

  if (result) {
    std::puts("[result] ok: the game folder matches the manifest");
    return 0;
  }
  std::printf("[result] failed: %s\n", result.error().c_str());
  return 1;
}

const Register kRegister("sync", kUsage, run_sync);

}  // namespace
}  // namespace launcher::admin
