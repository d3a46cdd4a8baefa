#include "patcher/update_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/channel.h"
#include "core/crash.h"

#include "core/messages.h"
#include "core/settings.h"
#include "core/side_task.h"
#include "core/state_file.h"
#include "core/text.h"
#include "patcher/disk_space.h"
#include "patcher/dropped_files.h"
#include "patcher/file_state_cache.h"
#include "patcher/freshness.h"
#include "patcher/install_paths.h"
#include "patcher/installed_release.h"
#include "patcher/partial_download.h"
#include "patcher/play_anyway.h"
#include "patcher/update_estimate.h"
#include "patcher/manifest.h"
#include "platform/platform.h"

namespace launcher::patcher {

namespace {

// Lower case of ASCII and Cyrillic letters, the scripts of the phrases below;
// every other character is kept as it is.
std::string lower_ascii_cyrillic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      continue;
    }
    // In UTF-8 the lead bytes D0 and D1 cover U+0400 to U+047F, two bytes per character. That
    // includes all the capitals handled below and their small letters.
    if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      // Joins five bits of the first byte with six of the second. D0 A0 (Р) gives 0x400 | 0x20 =
      // 0x420; adding 0x20 makes 0x440, written back as D1 80. The lead byte can change, which is
      // why both bytes are rebuilt.
      const std::uint32_t cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
      std::uint32_t lower = cp;
      if (cp >= 0x410 && cp <= 0x42F) lower = cp + 0x20;       // А..Я
      else if (cp >= 0x400 && cp <= 0x40F) lower = cp + 0x50;  // Ѐ..Џ
      // Without a continuation byte after it, the lead byte is copied alone below, and the byte
      // that follows is examined by itself in the next round.
      if ((d & 0xC0) == 0x80) {
        out.push_back(static_cast<char>(0xC0 | (lower >> 6)));
        out.push_back(static_cast<char>(0x80 | (lower & 0x3F)));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

constexpr std::array<std::string_view, 6> kSourcePhrases = {"загрузки манифеста", "чтения манифеста",
                                                            "парсинга манифеста", "манифест не найден",
                                                            "manifest.sig",       "при загрузке файла"};

constexpr std::array<std::string_view, 15> kTransportPhrases = {"http 404",
                                                                "status 404",
                                                                "error sending request",
                                                                "connection refused",
                                                                "failed to connect",
                                                                "connection reset",
                                                                "connection timed out",
                                                                "timed out",
                                                                "timeout",
                                                                "dns error",
                                                                "error resolving",
                                                                "tls handshake",
                                                                "certificate",
                                                                "unexpected eof",
                                                                "broken pipe"};

}  // namespace

bool looks_like_source_problem(std::string_view message) {
  const std::string unicode_lower = lower_ascii_cyrillic(message);
  for (auto phrase : kSourcePhrases)
    if (unicode_lower.find(phrase) != std::string::npos) return true;
  const std::string ascii_lower = text::to_lower_ascii(message);
  for (auto phrase : kTransportPhrases)
    if (ascii_lower.find(phrase) != std::string::npos) return true;
  return message.find("HTTP 404") != std::string_view::npos;
}

RunFailureKind classify_run_failure(const Error& error, std::size_t named_mirrors) {
  switch (error.kind) {
    case ErrorKind::Cancelled: return RunFailureKind::Cancelled;
    case ErrorKind::Source:
    case ErrorKind::NotFound: return named_mirrors < 2 ? RunFailureKind::Failed : RunFailureKind::MirrorFailure;
    case ErrorKind::SourceGone:
    case ErrorKind::Other: break;
  }
  return RunFailureKind::Failed;
}

RunFailureKind classify_run_failure(std::string_view message, std::size_t named_mirrors) {
  ErrorKind kind = ErrorKind::Other;
  if (message.find("отменена") != std::string_view::npos) kind = ErrorKind::Cancelled;
  else if (looks_like_source_problem(message)) kind = ErrorKind::Source;
  return classify_run_failure(Error{kind, std::string(message)}, named_mirrors);
}

namespace {

// The folders of the per-user files, each once.
std::vector<std::filesystem::path> per_user_folders() {
  std::vector<std::filesystem::path> out;
  for (const auto& file :
       {settings_path(), feed_seen_path(), window_state_path(), file_state_cache_path(), release_sequences_path()}) {
    if (!file || !file->has_parent_path()) continue;
    if (std::find(out.begin(), out.end(), file->parent_path()) == out.end()) out.push_back(file->parent_path());
  }
  return out;
}

// Steps 2 to 4: the clean-up walks the whole game folder while the manifest
// is fetched on a second thread, which touches nothing there. The resets go
// out as soon as the clean-up has ended, without waiting for the fetch; the
// fetch's events are held back until then, so the window sees the steps in
// their order.
// Partial downloads with a resume record survive the clean-up into `kept`,
// to be checked against the manifest. `beside` runs on a third thread while
// the clean-up goes on, and is waited for when it ends (so no thread of the
// run is left behind while the fetch may still take long).
std::expected<Manifest, Error> clean_up_and_fetch_manifest(const PatcherContext& ctx,
                                                           std::vector<std::filesystem::path>& kept,
                                                           const std::function<void()>& beside) {
  auto [held_tx, held_rx] = make_channel<HostEvent>();
  SideTask<std::expected<Manifest, Error>> fetch([&, events = std::move(held_tx)] {
    return fetch_manifest_with_kind(ctx.source(), ctx.config.server.manifest_public_key, ctx.http, events);
  });
  SideTask<void> beside_task(beside);
  const auto keep_resumable = [&kept](const std::filesystem::path& temp) {
    if (!read_resume_record(temp)) return false;
    kept.push_back(temp);
    return true;
  };
  if (auto line = stale_cleanup_log_line(cleanup_stale_temp_files(ctx.game_dir(), keep_resumable))) ctx.log_line(*line);
  // Whole-file writes of the per-user files that a killed launcher left half done.
  for (const auto& folder : per_user_folders()) (void)remove_abandoned_write_temps(folder);
  ctx.send(ev::Progress{0, 0});
  ctx.send(ev::TransferLabels{"", ""});
  beside_task.take();
  std::expected<Manifest, Error> manifest;
  std::exception_ptr fetch_failure;
  try {
    manifest = fetch.take();
  } catch (...) { fetch_failure = std::current_exception(); }
  // The fetch's events go out before what it threw.
  while (auto e = held_rx.try_recv()) ctx.send(std::move(*e));
  if (fetch_failure) std::rethrow_exception(fetch_failure);
  return manifest;
}

std::optional<std::filesystem::path> installed_record_of(const PatcherContext& ctx, const UpdateRunOptions& options) {
  if (options.installed_record) return options.installed_record;
  return installed_release_path(ctx.game_dir());
}

// The installed record as the run found it. `settled`: it read as the record
// of this manifest installed completely (every start of an installed game),
// so neither the acceptance nor the settling after a clean check changes it;
// otherwise `loaded` is the record after the acceptance, for settle (read
// once: it holds the whole manifest).
struct RecordAtStart {
  std::optional<InstalledRelease> loaded;
  bool settled = false;
};

// The manifest accepted last is remembered, so that a folder can be trusted
// without a source only while it holds that release.
RecordAtStart remember_accepted(const std::optional<std::filesystem::path>& record_file, const Manifest& manifest) {
  if (!record_file) return {};
  const InstalledRelease settled = settled_record(manifest, serialize_manifest(manifest));
  if (installed_record_reads(*record_file, settled)) return {std::nullopt, true};
  InstalledRelease record = load_installed_release(*record_file);
  if (record.accepted_digest == settled.accepted_digest) return {std::move(record)};
  record.accepted_digest = settled.accepted_digest;
  if (!save_installed_release(*record_file, record)) return {};
  return {std::move(record)};
}

// After a complete install: what the release before had and this one has
// not goes, and this release is the installed one.
void settle(const PatcherContext& ctx, const std::optional<std::filesystem::path>& record_file,
            const Manifest& manifest, RecordAtStart at_start) {
  if (!record_file || at_start.settled) return;
  for (auto& line : settle_installed_release(*record_file, ctx.game_dir(), manifest, std::move(at_start.loaded)))
    ctx.log_line(std::move(line));
}

// A failed step of the run: a cancellation when the run was asked to stop
// (the steps that watch the flag end on it), otherwise a failure here.
std::unexpected<Error> step_failure(const PatcherContext& ctx, std::string text) {
  return failure(ctx.cancelled() ? ErrorKind::Cancelled : ErrorKind::Other, std::move(text));
}

// Steps 2 to 7: clean-up, manifest, check, downloads.
std::expected<void, Error> run_phases(const PatcherContext& ctx, bool full_scan, bool launch_after,
                                      const UpdateRunOptions& options) {
  // The verification cache is read while the folder is cleaned up and the
  // manifest fetched: neither touches it.
  const auto cache_file = check_cache_path(ctx, options.check);
  auto early_cache = std::make_shared<std::optional<FileStateCache>>();
  std::vector<std::filesystem::path> kept;
  auto manifest = clean_up_and_fetch_manifest(ctx, kept, [&] {
    if (cache_file) *early_cache = read_file_state_cache(*cache_file);
  });
  if (!manifest) return std::unexpected(manifest.error());
  auto fresh =
      accept_fresh_release(*manifest, ctx.config.server.manifest_public_key, release_sequences_path(), unix_now());
  if (!fresh) return failure(ErrorKind::Other, fresh.error());
  if (fresh->note) ctx.log_line(*fresh->note);
  const auto record_file = installed_record_of(ctx, options);
  // The check neither reads nor writes the record: it is read, compared and
  // maybe written meanwhile.
  SideTask<RecordAtStart> acceptance([&] { return remember_accepted(record_file, *manifest); });
  const auto foreign = remove_foreign_partials(ctx.game_dir(), *manifest, kept);
  if (auto line = partials_log_line(kept.size(), foreign)) ctx.log_line(*line);
  if (manifest->mandatory_update) ctx.log_line(marker("launcherMandatoryUpdate"));

  // Indexes the check fetches for files it finds changed serve their delta downloads.
  auto indexes = std::make_shared<ChunkIndexStore>();
  LocalCheckOptions check = options.check;
  if (!check.chunk_index) check.chunk_index = chunk_index_fetch(ctx, ctx.source(), manifest->base_url, indexes);
  check.found_indexes = indexes;
  if (!check.read_cache)
    check.read_cache = [early_cache, &cache_file](const std::filesystem::path& path) {
      return path == cache_file ? std::exchange(*early_cache, std::nullopt) : read_file_state_cache(path);
    };
  auto outdated = check_local_files(ctx, *manifest, full_scan, check);
  auto accepted = acceptance.take();
  if (!outdated) return step_failure(ctx, outdated.error());
  if (outdated->empty()) {
    settle(ctx, record_file, *manifest, std::move(accepted));
    ctx.send(ev::StatusText{marker("launcherClientUpToDate")});
    ctx.send(ev::Progress{100, 100});
    ctx.send(ev::UpdateCompleted{});
    return {};
  }
  if (launch_after) {
    // Play on a game that lacks files: the player learns what comes before it starts.
    const UpdateEstimate needed = estimate_update(*outdated);
    const std::string size = format_size(needed.bytes);
    ctx.send(ev::StatusText{fmt::format("Перед запуском игры будет скачано файлов: {} ({})", needed.files, size),
                            "launcherPlayDownloadNeeded",
                            {{"count", std::to_string(needed.files)}, {"size", size}}});
  }
  // Nothing is fetched unless everything fits.
  const LauncherSettings settings = ctx.settings ? ctx.settings->get() : LauncherSettings{};
  const unsigned parallel = parallel_downloads(
      settings.max_parallel_downloads, options.download.processors.value_or(platform::reported_processor_count()));
  if (auto fits = check_disk_space(ctx.game_dir(), *outdated, parallel, settings.language); !fits)
    return failure(ErrorKind::Other, fits.error());
  SchedulerOptions download = options.download;
  download.chunk_indexes = std::move(indexes);
  if (!download.cache_path) download.cache_path = options.check.cache_path;
  auto downloaded = download_files(ctx, *manifest, *outdated, download);
  if (!downloaded) return step_failure(ctx, downloaded.error());
  settle(ctx, record_file, *manifest, {});
  return {};
}

// Play pressed while no source answers: the installed release is started
// when the folder still holds it intact, with a notice that no update could
// be checked. The failure stays the run's outcome for headless callers.
bool play_anyway(const PatcherContext& ctx, const Error& error, const GameConfig& game, const GameLaunchFn& launch_game,
                 const UpdateRunOptions& options) {
  // A local source that is gone (a drive taken away) is a source that does not answer.
  switch (error.kind) {
    case ErrorKind::Source:
    case ErrorKind::NotFound:
    case ErrorKind::SourceGone: break;
    case ErrorKind::Cancelled:
    case ErrorKind::Other: return false;
  }
  const std::string& message = error.text;
  const auto record_file = installed_record_of(ctx, options);
  if (!record_file) return false;
  auto release = release_to_play_anyway(ctx, *record_file, options.check);
  if (!release) {
    ctx.log_line(fmt::format("Запуск без проверки обновления невозможен: {}", release.error()));
    return false;
  }
  ctx.log_line(
      fmt::format("Источники обновлений недоступны ({}); установленный выпуск {} цел.", message, release->version));
  ctx.send(ev::UpdateCompleted{});
  ctx.send(ev::StatusText{marker("launcherPlayAnyway")});
  ctx.log_line(marker("launcherPlayAnyway"));
  if (launch_game) launch_game(game, ctx.events);
  return true;
}

}  // namespace

std::expected<void, std::string> run_update(const PatcherContext& ctx, bool full_scan, bool launch_after,
                                            const GameConfig& game, const std::vector<UpdateMirrorEntry>& mirrors,
                                            std::atomic<bool>& files_verified, const GameLaunchFn& launch_game,
                                            const UpdateRunOptions& options) {
  if (ctx.cancel) ctx.cancel->store(false);

  std::expected<void, Error> result;
  {
    // Released before the game starts.
    auto folder_lock = lock_game_folder(ctx, options.folder_busy);
    if (!folder_lock) result = step_failure(ctx, std::move(folder_lock.error()));
    else result = run_phases(ctx, full_scan, launch_after, options);
  }
  if (result) {
    if (launch_after) files_verified.store(true);
    if ((launch_after || game.auto_start_game) && launch_game) launch_game(game, ctx.events);
    return {};
  }

  const std::string& message = result.error().text;
  // The failure stays the outcome for headless callers, even when the game was started.
  if (launch_after && play_anyway(ctx, result.error(), game, launch_game, options)) return std::unexpected(message);
  switch (classify_run_failure(result.error(), mirrors.size())) {
    case RunFailureKind::Cancelled: ctx.send(ev::UpdateCancelled{}); break;
    case RunFailureKind::MirrorFailure: ctx.send(ev::MirrorFailure{message, mirrors}); break;
    case RunFailureKind::Failed: ctx.send(ev::UpdateFailed{message}); break;
  }
  return std::unexpected(message);
}

}  // namespace launcher::patcher
