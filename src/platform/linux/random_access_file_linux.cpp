// Reads at an offset with pread(2).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

namespace launcher::platform {

// Opens, reads and closes the descriptor behind RandomAccessFile. A successful open wraps a fresh
// descriptor, read_at passes its own offset to each call, and close marks the handle kClosed, so
// that closing twice does nothing.
void RandomAccessFile::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::expected<RandomAccessFile, std::string> RandomAccessFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  return RandomAccessFile(fd);
}

std::expected<std::size_t, std::string> RandomAccessFile::read_at(std::span<std::byte> bytes,
                                                                  std::uint64_t offset) const {
  // Only a call interrupted by a signal is repeated; a short read is returned as it is, so a
  // caller that needs more must ask again.
  for (;;) {
    const auto n = ::pread(static_cast<int>(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::generic_category().message(errno));
  }
}

}  // namespace launcher::platform
