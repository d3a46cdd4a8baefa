// Whole-file reads and writes on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/atomic_file_names.h"
#include "core/errno_text.h"
#include "platform/atomic_file.h"
#include "platform/linux/fd.h"

namespace launcher::platform {
namespace {

using linux_detail::Fd;

// A write may take fewer bytes than asked, so the view shrinks by what was taken: when 4 of 10
// bytes go out, the next round passes the other 6.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path tmp = atomic_temp_path_for(path, ::getpid(), counter.fetch_add(1));
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto w = write_all(fd.get(), bytes); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  // Make the rename itself durable; failing to do so does not undo the write.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) (void)::fsync(dfd.get());
  return {};
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  if (auto w = write_all(fd.get(), bytes); !w) return w;
  if (::close(fd.release()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  std::string out;
  // Room for the whole file at once when its length is known.
  struct stat st {};
  // Only a hint: the loop below reads until end of file, so a file that grows or reports a size of
  // 0 is still read in full.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace launcher::platform
