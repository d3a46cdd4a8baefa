#include "patcher/local_copy.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

#include "core/errno_text.h"
#include "core/messages.h"
#include "core/utf8_path.h"
#include "patcher/context.h"
#include "patcher/temp_file.h"
#include "platform/platform.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBlock = 512 * 1024;

}  // namespace

std::expected<void, std::string> copy_to_temp(const TransferContext& tc, const fs::path& src, const fs::path& dst,
                                              std::uint64_t limit, std::uint64_t expected_size, Sha256* digest) {
  StdioFile in(platform::open_file(src, "rb"));
  std::error_code ec;
  if (in && fs::is_directory(src, ec)) {
    in.reset();
    errno = EISDIR;
  }
  if (!in)
    return std::unexpected(fmt::format("Ошибка чтения локального файла {}: {}", path_to_utf8(src), last_errno_text()));
  auto opened = open_temp(dst, platform::TempWrite::Fresh);
  if (!opened) return std::unexpected(opened.error());
  StdioFile out = std::move(*opened);
  std::vector<std::byte> buf(kCopyBlock);
  std::uint64_t pos = 0;
  ProgressPacer pacer;
  for (;;) {
    if (tc.stopped()) return std::unexpected(std::string(kCancelledMessage));
    const auto n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n == 0) {
      if (std::ferror(in.get())) return std::unexpected(last_errno_text());
      break;
    }
    if (n > limit - pos) return std::unexpected(too_much_data_text(limit));
    if (std::fwrite(buf.data(), 1, n, out.get()) != n) return std::unexpected(write_error_text(tc.out_of_space));
    pos += n;
    tc.progress->add(n);
    if (digest) digest->update(std::span<const std::byte>(buf.data(), n));
    if (pacer.due()) report_progress(*tc.progress, tc.events, tc.manifest_path, pos, expected_size, pacer.speed(pos));
  }
  if (auto closed = close_written(out, tc.out_of_space); !closed) return std::unexpected(closed.error());
  report_progress(*tc.progress, tc.events, tc.manifest_path, pos, expected_size, pacer.speed(pos));
  return {};
}

}  // namespace launcher::patcher
