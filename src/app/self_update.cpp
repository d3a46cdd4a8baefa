/*
 * Replaces the running launcher with an offered build and starts it. run_self_update claims the
 * control so that one attempt runs at a time, then perform downloads or copies the build into a
 * staging file, syncs it, checks its SHA256, swaps the executable and starts the new one. Both
 * sources feed their chunks through Transfer, which joins the size-limited writer to the progress
 * events, while DownloadGuard stops them on a cancel or at the deadline. Errors travel as text,
 * and the cancel text decides how the end is reported. cleanup_self_update_staging removes staging
 * files left behind.
 */
#include "app/self_update.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/utf8_path.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/text.h"
#include "core/update_source.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "patcher/hashing.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Callers set errno to 0 before the stream operation, because streams need not set it on failure;
// `fallback` then supplies the text.
std::string errno_text(int fallback) { return std::system_category().message(errno ? errno : fallback); }

std::string too_large(std::uint64_t limit) {
  return "Обновление больше " + std::to_string(limit) + " байт, загрузка остановлена";
}

// Uses the largest unit that divides evenly: 600000 gives "10 мин", 90000 gives "90 с", 1500 gives
// "1500 мс". Zero is kept out of the minutes and reads "0 с".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() > 0 && d.count() % 60000 == 0) return std::to_string(d.count() / 60000) + " мин";
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " с";
  return std::to_string(d.count()) + " мс";
}

// Writes the staging file chunk by chunk, never past `limit` bytes; errors
// name the file and carry the system's text.
class StagingWriter {
 public:
  // A failed open does not throw. It is kept in error_ and comes out of the first write, or of
  // close when no chunk ever arrived.
  StagingWriter(const std::filesystem::path& path, std::uint64_t limit) : path_(path), limit_(limit) {
    errno = 0;
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) error_ = failed("создать", EACCES);
  }
  std::optional<std::string> write(std::string_view bytes) {
    if (error_) return error_;
    // written_ never exceeds limit_, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 100 and 90 written, 10 more bytes pass and 11 are refused. The error
    // sticks, so each later write fails too.
    if (bytes.size() > limit_ - written_) return error_ = too_large(limit_);
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) error_ = failed("записать", EIO);
    written_ += bytes.size();
    return error_;
  }
  // Flushes, closes and syncs the file to the disk: it is about to replace
  // the running executable, and must survive a power cut in full.
  std::expected<void, std::string> close(const SelfUpdatePlatform& platform) {
    if (error_) return std::unexpected(*error_);
    errno = 0;
    out_.flush();
    if (!out_) return std::unexpected(failed("записать", EIO));
    // Closed before the sync, which works on the path and needs the stream's buffer already handed
    // to the system. A failure while closing counts as a failed write.
    out_.close();
    if (out_.fail()) return std::unexpected(failed("записать", EIO));
    if (auto synced = platform.sync_file(path_); !synced)
      return std::unexpected("не удалось записать на диск " + path_to_utf8(path_) + ": " + synced.error());
    return {};
  }

 private:
  std::string failed(std::string_view verb, int fallback) const {
    return "не удалось " + std::string(verb) + " " + path_to_utf8(path_) + ": " + errno_text(fallback);
  }

  std::filesystem::path path_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  std::ofstream out_;
  std::optional<std::string> error_;
};

// The player's cancel and the time bound of the whole download.
class DownloadGuard {
 public:
  // The deadline is fixed here, so connecting counts towards it as well as the transfer. A limit
  // of zero means no time bound.
  DownloadGuard(const SelfUpdateControl& control, std::chrono::milliseconds limit)
      : control_(control), limit_(limit), deadline_(Clock::now() + limit) {}
  bool should_stop() const { return control_.cancel_requested() || (limit_.count() > 0 && Clock::now() >= deadline_); }
  // The reason a stopped download gives.
  std::string stop_reason() const {
    // Asked first, so a cancel that coincides with the deadline is reported as a cancel. The text
    // goes out without a prefix because run_self_update compares it whole.
    if (control_.cancel_requested()) return std::string(kSelfUpdateCancelledText);
    return std::string(kSelfUpdateDownloadFailed) + "загрузка не уложилась в " + duration_text(limit_) +
           " (предел на всю загрузку)";
  }

 private:
  const SelfUpdateControl& control_;
  std::chrono::milliseconds limit_;
  Clock::time_point deadline_;
};

// SelfUpdateProgress events, at most one per interval while bytes arrive.
class ProgressReporter {
 public:
  ProgressReporter(const EventSender& events, std::optional<std::uint64_t> total, std::chrono::milliseconds interval)
      : events_(events), total_(total), interval_(interval) {}
  void start() { send(); }
  void set_total_if_unknown(std::optional<std::uint64_t> total) {
    // A size named by the offer takes precedence; the header or the local file's size only fills
    // the gap.
    if (!total_) total_ = total;
  }
  void add(std::size_t bytes) {
    received_ += bytes;
    // start() has already set last_, so chunks within the first interval are counted without an
    // event of their own.
    if (Clock::now() - last_ >= interval_) send();
  }
  // Ignores the interval, so the last event carries the final byte count even when the latest
  // chunks were not reported.
  void finish() { (void)events_.send(ev::SelfUpdateProgress{false, received_, total_}); }

 private:
  void send() {
    last_ = Clock::now();
    (void)events_.send(ev::SelfUpdateProgress{true, received_, total_});
  }
  const EventSender& events_;
  std::optional<std::uint64_t> total_;
  std::chrono::milliseconds interval_;
  std::uint64_t received_ = 0;
  Clock::time_point last_{};
};

std::optional<std::uint64_t> content_length(const net::HttpResponse& head) {
  const auto value = head.header("content-length");
  // Nineteen digits at most: the largest such number, 9999999999999999999, still fits in 64 bits,
  // while twenty digits might not. Anything but plain digits means the total is unknown, not that
  // the download fails.
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Holds references to locals of perform, so it must not outlive that call.
struct Transfer {
  StagingWriter& writer;
  const DownloadGuard& guard;
  ProgressReporter& progress;
  std::optional<std::string> write_error;  // the writer's, apart from the client's texts

  std::optional<std::string> take(std::string_view bytes) {
    // Bytes count as progress only after they were written. The error is also kept aside, so
    // download_remote can report it in the writer's own words.
    if (auto err = writer.write(bytes)) return write_error = *err;
    progress.add(bytes.size());
    return std::nullopt;
  }
};

std::expected<void, std::string> download_remote(const std::string& url, Transfer& transfer,
                                                 const SelfUpdateOptions& options) {
  const net::HttpClient client = net::make_self_update_client();  // no time-out of its own
  net::HttpRequest request;
  request.url = url;
  if (options.stall_timeout.count() > 0) request.stall_timeout = options.stall_timeout;
  // The deadline and the player's cancel both reach the client through this one callback.
  request.cancelled = [&] { return transfer.guard.should_stop(); };
  auto response = client.send_streamed(
      request,
      [&](const net::HttpResponse& head) {
        transfer.progress.set_total_if_unknown(content_length(head));
        return true;
      },
      [&](std::span<const std::byte> chunk) {
        return transfer.take(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
      });
  if (response) return {};
  // The client gives the same error for a cancel and for the deadline, so the guard is asked which
  // it was.
  if (response.error() == net::kCancelledError) return std::unexpected(transfer.guard.stop_reason());
  if (transfer.write_error) return std::unexpected(std::string(kSelfUpdateDownloadFailed) + *transfer.write_error);
  return std::unexpected(std::string(kSelfUpdateDownloadFailed) + response.error());
}

// A local build goes through the same limits as a download: only a regular
// file is read (not a device such as /dev/zero, not a pipe), chunk by chunk,
// never past the size limit, within the time bound and until a cancel.
std::expected<void, std::string> copy_local(const std::filesystem::path& path, Transfer& transfer,
                                            std::uint64_t limit) {
  const auto failed = [&](const std::string& detail) {
    return std::unexpected(std::string(kSelfUpdateDownloadFailed) + "Ошибка чтения локального обновления " +
                           path_to_utf8(path) + ": " + detail);
  };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return failed(ec.message());
  if (!std::filesystem::is_regular_file(status)) return failed("это не обычный файл");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return failed(ec.message());
  // Refuses an oversized file before any byte is copied; the writer still enforces the limit if
  // the file grows meanwhile.
  if (size > limit) return std::unexpected(std::string(kSelfUpdateDownloadFailed) + too_large(limit));
  transfer.progress.set_total_if_unknown(size);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(errno_text(EACCES));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    if (transfer.guard.should_stop()) return std::unexpected(transfer.guard.stop_reason());
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // Only badbit is a read error, since a short last chunk sets failbit as well. A file of 102400
    // bytes arrives as 65536 and then 36864 with eof, so the bytes are taken before the eof test
    // ends the loop.
    if (in.bad()) return failed(errno_text(EIO));
    if (got > 0) {
      if (auto err = transfer.take(std::string_view(buffer.data(), got)))
        return std::unexpected(std::string(kSelfUpdateDownloadFailed) + *err);
    }
    if (in.eof()) return {};
  }
}

// Steps up to the start of the new build; the process ends after it.
std::expected<void, std::string> perform(const UpdaterVersionInfo& offer, const SelfUpdateOptions& options,
                                         const SelfUpdateControl& control, ProgressReporter& progress) {
  const auto& platform = options.platform;
  auto log = log::get(log::kSelfUpdater);

  auto exe = platform.current_exe();
  if (!exe) return std::unexpected("Не удалось определить путь к исполняемому файлу лаунчера: " + exe.error());
  const auto staging = self_update_staging_path(*exe, platform.temp_dir());
  // Clears what an earlier attempt left. A failure is ignored, as the writer truncates the file
  // when it opens it.
  std::error_code ignored;
  std::filesystem::remove(staging, ignored);

  auto target = self_update_download_target(offer);
  if (!target) return std::unexpected(std::string(kSelfUpdateDownloadFailed) + target.error());
  auto source = parse_update_source(*target);
  if (!source) return std::unexpected(std::string(kSelfUpdateDownloadFailed) + source.error());
  log->info("Загрузка обновления лаунчера {}: {} -> {}", offer.version, *target, path_to_utf8(staging));

  // An upper bound, not an exact size: a build shorter than offered passes the writer and is
  // caught by the digest check.
  const std::uint64_t limit = offer.size.value_or(options.max_bytes);
  const DownloadGuard guard(control, options.time_limit);
  StagingWriter writer(staging, limit);
  Transfer transfer{writer, guard, progress, std::nullopt};
  progress.start();
  auto fetched = source->is_remote() ? download_remote(source->location, transfer, options)
                                     : copy_local(source->local_path(), transfer, limit);
  if (!fetched) return fetched;
  // Must come before hashing, which reads the file by its path and would otherwise miss bytes
  // still in the stream's buffer.
  if (auto closed = writer.close(platform); !closed)
    return std::unexpected(std::string(kSelfUpdateDownloadFailed) + closed.error());

  auto digest = patcher::hash_file_sha256(staging);
  if (!digest)
    return std::unexpected("Не удалось проверить загруженное обновление " + path_to_utf8(staging) + ": " +
                           digest.error());
  if (*digest != offer.sha256)
    return std::unexpected(std::string("Ошибка проверки целостности файла (SHA256 mismatch)"));
  // The last moment a cancel still leaves everything as it was.
  if (control.cancel_requested()) return std::unexpected(std::string(kSelfUpdateCancelledText));

  // From here on the control is no longer asked for a cancel: once the swap succeeds, the launcher
  // on disk is the new version, whatever happens below.
  if (auto replaced = platform.replace_exe(staging); !replaced) {
    return std::unexpected("Ошибка замены файла: не удалось заменить исполняемый файл " + path_to_utf8(*exe) +
                           " загруженным: " + replaced.error());
  }
  log->info("Исполняемый файл лаунчера заменён версией {}", offer.version);

  std::error_code rm_ec;
  std::filesystem::remove(staging, rm_ec);
  // Only a warning, because the executable is already replaced and a leftover file must not stop
  // the new build from starting.
  if (rm_ec) {
    log->warn("Не удалось сразу удалить загруженный апдейтер {}: {} (при следующем запуске будет очистка)",
              path_to_utf8(staging), rm_ec.message());
  }

  // Asked for again instead of reusing `exe`, because the file behind that path has just been
  // replaced.
  auto new_exe = platform.current_exe();
  if (!new_exe)
    return std::unexpected("Не удалось запустить новую версию лаунчера: путь к исполняемому файлу не определён: " +
                           new_exe.error());
  if (auto started = platform.start_detached(*new_exe); !started)
    return std::unexpected("Не удалось запустить новую версию лаунчера " + path_to_utf8(*new_exe) + ": " +
                           started.error());
  log->info("Новая версия лаунчера {} запущена, этот процесс завершается", offer.version);
  return {};
}

}  // namespace

std::expected<void, std::string> run_self_update(const UpdaterVersionInfo& offer, std::string_view language,
                                                 const EventSender& events, const SelfUpdateOptions& options) {
  auto log = log::get(log::kSelfUpdater);
  SelfUpdateControl& control = options.control ? *options.control : self_update_control();
  // Returns before `release` exists, so a refused second attempt does not end the claim of the one
  // still running.
  if (!control.begin()) {
    log->warn("{}: повторный запуск обновления до версии {} пропущен", kSelfUpdateBusyText, offer.version);
    return std::unexpected(std::string(kSelfUpdateBusyText));
  }
  struct Release {
    SelfUpdateControl& c;
    // Ends the claim on every way out of the function, an exception included.
    ~Release() { c.end(); }
  } release{control};

  log->info("Обновление лаунчера до версии {} принято (sha256: {}, источник: {})", offer.version, offer.sha256,
            offer.source_base_url);
  ProgressReporter progress(events, offer.size, options.progress_interval);
  auto done = perform(offer, options, control, progress);
  // Sent for success and failure alike, and before any message about the outcome, so the window
  // first hears that the transfer is over.
  progress.finish();
  if (!done) {
    // The cancel is recognised by its exact text. It yields a status and a log line, while other
    // failures open a message with the reason.
    if (done.error() == kSelfUpdateCancelledText) {
      log->info("Обновление лаунчера до версии {} отменено пользователем", offer.version);
      (void)events.send(ev::StatusText{marker("launcherSelfUpdateCancelled")});
      (void)events.send(ev::LogLine{marker("launcherSelfUpdateCancelled")});
      return done;
    }
    log->error("Обновление лаунчера до версии {} не удалось: {}", offer.version, done.error());
    (void)events.send(ev::ShowMessage{i18n::translate(language, "launcherUpdaterFailedTitle"), done.error(),
                                      i18n::translate(language, "launcherUpdaterFailedHint"),
                                      "launcherUpdaterFailedTitle", "launcherUpdaterFailedHint"});
    return done;
  }
  // Flushes all open C output streams while the process still runs, in case exit_process ends it
  // without the usual clean-up.
  std::fflush(nullptr);
  options.platform.exit_process();
  return {};
}

// Covers both places a staging file can be: beside the executable and in the temporary folder. An
// unknown executable path skips only the first, and no failure here reaches the caller.
void cleanup_self_update_staging(const SelfUpdatePlatform& platform) {
  auto log = log::get(log::kSelfUpdater);
  if (auto exe = platform.current_exe(); exe && !exe->parent_path().empty()) {
    const auto staging = exe->parent_path() / std::string(kStagingFileName);
    std::error_code ec;
    if (std::filesystem::exists(staging, ec)) {
      if (std::filesystem::remove(staging, ec) && !ec) {
        log->info("Удалён стейджинг обновления {}", path_to_utf8(staging));
      } else {
        log->debug("Стейджинг обновления не удалён {}: {}", path_to_utf8(staging), ec.message());
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove(platform.temp_dir() / std::string(kTempStagingFileName), ignored);
}

}  // namespace launcher
