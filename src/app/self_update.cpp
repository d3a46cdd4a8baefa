/*
 * Replaces the running launcher with an offered build and starts it. The build, downloaded or read
 * from a local path, goes through a size-limited writer into a staging file, which is synced,
 * hashed and compared with the offer before it may replace the executable. Each step returns early
 * on error, so nothing is replaced before the digest matches. Success ends the process, while
 * failure shows one message and returns to the caller. A separate clean-up removes staging files
 * that an earlier run left behind.
 */
#include "app/self_update.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "core/utf8_path.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/text.h"
#include "core/update_source.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "patcher/hashing.h"

namespace launcher {
namespace {

// Gives errno's text, or the fallback's when errno is 0, as streams are not required to set it.
// Callers clear errno just before the operation, otherwise an older error would be reported.
std::string errno_text(int fallback) { return std::system_category().message(errno ? errno : fallback); }


std::string too_large(std::uint64_t limit) {
  return "Обновление больше " + std::to_string(limit) + " байт, загрузка остановлена";
}

// Writes the staging file chunk by chunk, never past `limit` bytes; errors
// carry the system's text.
class StagingWriter {
 public:
  // A failed open is stored, not thrown; the first write or close returns it.
  StagingWriter(const std::filesystem::path& path, std::uint64_t limit) : path_(path), limit_(limit) {
    errno = 0;
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) error_ = errno_text(EACCES);
  }
  std::optional<std::string> write(std::string_view bytes) {
    // The first error sticks: later chunks are not written, and close returns the same text.
    if (error_) return error_;
    // Compares with the room left instead of adding, which could overflow; written_ stays within
    // limit_ as long as no error is set. With a limit of 10 and 8 bytes written, a chunk of 2 fits
    // exactly, while one of 3 is refused whole.
    if (bytes.size() > limit_ - written_) return error_ = too_large(limit_);
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) error_ = errno_text(EIO);
    written_ += bytes.size();
    return error_;
  }
  // Flushes, closes and syncs the file to the disk: it is about to replace
  // the running executable, and must survive a power cut in full.
  std::expected<void, std::string> close(const SelfUpdatePlatform& platform) {
    // Without this check a caller that ignored a write error could go on with an incomplete file.
    if (error_) return std::unexpected(*error_);
    errno = 0;
    out_.flush();
    if (!out_) return std::unexpected(errno_text(EIO));
    // Closed before sync_file, which gets the path and not the stream, so everything must have
    // left the stream's buffer by then.
    out_.close();
    if (out_.fail()) return std::unexpected(errno_text(EIO));
    return platform.sync_file(path_);
  }

 private:
  std::filesystem::path path_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  std::ofstream out_;
  std::optional<std::string> error_;
};

std::expected<void, std::string> download_remote(const std::string& url, StagingWriter& writer,
                                                 std::chrono::milliseconds stall_timeout) {
  const net::HttpClient client = net::make_self_update_client();  // no time-out of its own
  net::HttpRequest request;
  request.url = url;
  // Zero or a negative value leaves the request's own default in place.
  if (stall_timeout.count() > 0) request.stall_timeout = stall_timeout;
  auto response = client.send_streamed(
      request, [](const net::HttpResponse&) { return true; },
      [&](std::span<const std::byte> chunk) {
        // The writer's result is passed on as it is: empty for a stored chunk, an error text for a
        // refused one.
        return writer.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
      });
  if (!response) return std::unexpected(response.error());
  return {};
}

// Steps up to the start of the new build; the process ends after it.
std::expected<void, std::string> perform(const UpdaterVersionInfo& offer, const SelfUpdateOptions& options) {
  const auto& platform = options.platform;
  auto log = log::get(log::kSelfUpdater);

  auto exe = platform.current_exe();
  if (!exe) return std::unexpected(exe.error());
  const auto staging = self_update_staging_path(*exe, platform.temp_dir());
  std::error_code ignored;
  // Clears what an earlier attempt left. A failure is ignored here because the writer truncates
  // the file when opening it and reports its own error.
  std::filesystem::remove(staging, ignored);

  auto target = self_update_download_target(offer);
  if (!target) return std::unexpected(target.error());
  auto source = parse_update_source(*target);
  if (!source) return std::unexpected(source.error());

  // The offered size is an upper bound only: a shorter file passes the writer and is left to the
  // digest check. Without a size the general maximum applies.
  const std::uint64_t limit = offer.size.value_or(options.max_bytes);
  StagingWriter writer(staging, limit);
  if (source->is_remote()) {
    if (auto done = download_remote(source->location, writer, options.stall_timeout); !done) {
      return std::unexpected(done.error());
    }
  } else {
    const auto path = source->local_path();
    std::error_code size_ec;
    // Looks at the size before the whole file is loaded into memory. If the size cannot be read,
    // the code goes on and lets read_file report the error.
    if (const auto size = std::filesystem::file_size(path, size_ec); !size_ec && size > limit)
      return std::unexpected(too_large(limit));
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected("Ошибка чтения локального обновления " + path_to_utf8(path) + ": " + bytes.error());
    if (auto err = writer.write(*bytes)) return std::unexpected(*err);
  }
  // Must come before hashing, as bytes still in the stream's buffer would be missing from the
  // digest.
  if (auto closed = writer.close(platform); !closed) return std::unexpected(closed.error());

  auto digest = patcher::hash_file_sha256(staging);
  if (!digest) return std::unexpected(digest.error());
  // The digest is taken from the file on disk, not from the chunks in memory, so it covers the
  // write as well. A mismatch returns before the running executable is touched.
  if (*digest != offer.sha256) return std::unexpected(std::string("Ошибка проверки целостности файла (SHA256 mismatch)"));

  if (auto replaced = platform.replace_exe(staging); !replaced) {
    return std::unexpected("Ошибка замены файла: " + replaced.error());
  }

  std::error_code rm_ec;
  // By now the new build is in place, so a staging file that cannot be removed is only logged and
  // does not fail the update.
  std::filesystem::remove(staging, rm_ec);
  if (rm_ec) {
    log->warn("Не удалось сразу удалить загруженный апдейтер {}: {} (при следующем запуске будет очистка)",
              path_to_utf8(staging), rm_ec.message());
  }

  // The path is asked for again after the replacement, and the new process is started from that
  // answer, not from the earlier one.
  auto new_exe = platform.current_exe();
  if (!new_exe) return std::unexpected(new_exe.error());
  if (auto started = platform.start_detached(*new_exe); !started) return std::unexpected(started.error());
  return {};
}

}  // namespace

std::expected<void, std::string> run_self_update(const UpdaterVersionInfo& offer, std::string_view language,
                                                 const EventSender& events, const SelfUpdateOptions& options) {
  auto done = perform(offer, options);
  // The launcher stays alive on failure: the window gets the reason between a translated title and
  // hint, and the caller gets the same error.
  if (!done) {
    (void)events.send(ev::ShowMessage{i18n::translate(language, "launcherUpdaterFailedTitle"), done.error(),
                                      i18n::translate(language, "launcherUpdaterFailedHint")});
    return done;
  }
  // Flushes all C output streams first, since exit_process may end the process without the usual
  // clean-up.
  std::fflush(nullptr);
  options.platform.exit_process();
  // Reached only when exit_process returns to its caller.
  return {};
}

// Removes staging files from both places one may be in: beside the executable and in the temporary
// folder. Nothing is returned, so a file that stays behind does not hold up the caller.
void cleanup_self_update_staging(const SelfUpdatePlatform& platform) {
  auto log = log::get(log::kSelfUpdater);
  if (auto exe = platform.current_exe(); exe && !exe->parent_path().empty()) {
    const auto staging = exe->parent_path() / std::string(kStagingFileName);
    std::error_code ec;
    // Asking first keeps the log quiet in the usual case of no leftover file.
    if (std::filesystem::exists(staging, ec)) {
      // remove returns false without an error when the file vanished after the check, so both
      // results are tested before removal is logged.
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
