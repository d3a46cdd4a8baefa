#include "patcher/temp_transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "core/errno_text.h"
#include "core/messages.h"
#include "net/retry_after.h"
#include "patcher/context.h"
#include "patcher/temp_file.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

// Feeds the first `length` bytes of a file into `digest`.
std::expected<void, std::string> feed_prefix(const fs::path& path, std::uint64_t length, Sha256& digest) {
  auto opened = platform::open_regular_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  StdioFile f(*opened);
  std::vector<std::byte> buf(1 << 20);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buf.size()));
    const auto n = std::fread(buf.data(), 1, want, f.get());
    if (n == 0)
      return std::unexpected(std::ferror(f.get()) ? last_errno_text() : std::string("неожиданный конец файла"));
    digest.update(std::span<const std::byte>(buf.data(), n));
    length -= n;
  }
  return {};
}

// A file the server answered with a status other than 2xx; 404 is a file the
// server does not have.
std::unexpected<Error> status_failure(long status) {
  return failure(status == 404 ? ErrorKind::NotFound : ErrorKind::Other,
                 fmt::format("HTTP {} при загрузке файла", status));
}

}  // namespace

void TransferContext::count(std::uint64_t bytes) const {
  progress->add(bytes);
  if (attempt_bytes) *attempt_bytes += bytes;
}

std::string too_much_data_text(std::uint64_t limit) {
  return fmt::format("получено больше данных, чем указано в манифесте ({} байт), загрузка остановлена", limit);
}

std::expected<void, Error> download_to_temp(const TransferContext& tc, const std::string& url, const fs::path& temp,
                                            std::uint64_t expected_size, std::uint64_t limit, Sha256* digest) {
  // Only a regular file of the launcher's own is resumed; anything else at the
  // name is replaced by a new file.
  const std::uint64_t existing = platform::regular_file_length(temp).value_or(0);
  const std::uint64_t full = std::max<std::uint64_t>(expected_size, 1);
  if (existing >= full) {
    if (digest) {
      if (auto fed = feed_prefix(temp, existing, *digest); !fed) return failure(ErrorKind::Other, fed.error());
    }
    // Counted as a resumed transfer counts what it keeps.
    tc.count(existing);
    report_progress(*tc.progress, tc.events, tc.manifest_path, full, full, 0.0);
    return {};
  }

  net::HttpRequest req;
  req.url = url;
  if (existing > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", existing));
  // File transfers have no limit on their whole length, only on silence.
  req.total_timeout = std::chrono::milliseconds(0);
  if (tc.stall_timeout.count() > 0) req.stall_timeout = tc.stall_timeout;
  req.cancelled = tc.cancelled;

  StdioFile out;
  std::uint64_t pos = 0, start_pos = 0;
  std::optional<std::string> local_error;
  std::optional<long> bad_status;
  bool encoded_part = false;
  ProgressPacer pacer;

  auto on_head = [&](const net::HttpResponse& head) -> bool {
    if (!head.ok()) {
      bad_status = head.status;
      if (tc.retry_after) *tc.retry_after = net::retry_after_of(head);
      return false;
    }
    // An encoded part is no part of the file the mirror could resume.
    if (head.status == 206 && existing > 0 && head.encoded()) {
      encoded_part = true;
      return false;
    }
    // Not being able to keep the file over a restart is no reason to stop.
    if (tc.resume_record) (void)write_resume_record(temp, *tc.resume_record);
    const bool resumed = head.status == 206 && existing > 0;
    if (resumed && digest) {
      if (auto fed = feed_prefix(temp, existing, *digest); !fed) {
        local_error = fed.error();
        return false;
      }
    }
    auto opened = open_temp(temp, resumed ? platform::TempWrite::Append : platform::TempWrite::Fresh);
    if (!opened) {
      local_error = opened.error();
      return false;
    }
    out = std::move(*opened);
    if (resumed) {
      pos = start_pos = existing;
      tc.count(existing);
    }
    return true;
  };
  auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
    if (tc.stopped()) return std::string(kCancelledMessage);
    if (chunk.size() > limit || pos > limit - chunk.size()) return too_much_data_text(limit);
    if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) return write_error_text(tc.out_of_space);
    pos += chunk.size();
    tc.count(chunk.size());
    if (digest) digest->update(chunk);
    if (tc.limiter && !tc.limiter->consume(chunk.size(), tc.cancelled)) return std::string(kCancelledMessage);
    if (pacer.due())
      report_progress(*tc.progress, tc.events, tc.manifest_path, pos, expected_size, pacer.speed(pos - start_pos));
    return std::nullopt;
  };

  auto res = tc.http->send_streamed(req, on_head, on_chunk);
  if (encoded_part) {
    // Ranges not supported: the whole file, from its first byte.
    (void)tc.events.send(
        ev::LogLine{fmt::format("Сервер сжимает ответ на запрос диапазона, файл загружается с начала: {}", url)});
    std::error_code ec;
    fs::remove(temp, ec);
    if (ec) return failure(ErrorKind::Other, ec.message());
    return download_to_temp(tc, url, temp, expected_size, limit, digest);
  }
  if (local_error) return failure(ErrorKind::Other, *local_error);
  if (bad_status) return status_failure(*bad_status);
  if (!res) return failure(tc.stopped() ? ErrorKind::Cancelled : ErrorKind::Other, res.error());
  if (!res->ok()) return status_failure(res->status);
  if (!out) {
    // A 2xx answer without a body still leaves an (empty) file behind.
    auto opened = open_temp(temp, platform::TempWrite::Fresh);
    if (!opened) return failure(ErrorKind::Other, opened.error());
    out = std::move(*opened);
  }
  report_progress(*tc.progress, tc.events, tc.manifest_path, full, full, 0.0);
  if (auto closed = close_written(out, tc.out_of_space); !closed) return failure(ErrorKind::Other, closed.error());
  return {};
}

}  // namespace launcher::patcher
