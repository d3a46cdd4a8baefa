// The launcher's own files opened with O_NOFOLLOW, without blocking (a FIFO
// opened with O_NONBLOCK returns at once) and checked with fstat before use.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>
#include <system_error>

#include "core/errno_text.h"
#include "platform/linux/fd.h"
#include "platform/safe_file.h"

namespace launcher::platform {
namespace {

using linux_detail::Fd;

// Also serves as a marker: `read_regular_file` compares the error text of `open_regular` with it
// to pick the refusal kind, so both must use this same constant.
constexpr const char* kNotRegular = "не обычный файл (ссылка, канал или устройство)";
constexpr const char* kSecondName = "у файла есть другое имя (жёсткая ссылка)";

// Opens without following a link and without waiting; then only a regular
// file (with one name when `single_name`) is kept, in blocking mode.
std::expected<int, std::string> open_regular(const std::filesystem::path& path, int flags, bool single_name) {
  Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // ELOOP is what O_NOFOLLOW yields when the last part of the path is a link; links in the folders
  // before it are still followed.
  if (fd.get() < 0) return std::unexpected(errno == ELOOP ? std::string(kNotRegular) : errno_text(errno));
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer holds for the very file that will be
  // used, even if the name is changed meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
  // Writing to a file with a second hard link would change the content seen under the other name
  // too.
  if (single_name && st.st_nlink > 1) return std::unexpected(std::string(kSecondName));
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) (void)::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  // Until here each early return closes the descriptor through `fd`; from here on the caller owns
  // it.
  return fd.release();
}

// Takes over the descriptor: on success fclose closes it, on failure it is closed here. An
// incoming error is passed on, so `open_regular` can be nested directly in the call.
std::expected<std::FILE*, std::string> as_stdio(std::expected<int, std::string> fd, const char* mode) {
  if (!fd) return std::unexpected(fd.error());
  std::FILE* f = ::fdopen(*fd, mode);
  if (!f) {
    const int err = errno;
    ::close(*fd);
    return std::unexpected(errno_text(err));
  }
  return f;
}

}  // namespace

std::expected<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  using Kind = ReadRefusal::Kind;
  // The name's own type first, so that a device or FIFO is not even opened.
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) {
    const int err = errno;
    return std::unexpected(
        ReadRefusal{err == ENOENT || err == ENOTDIR ? Kind::Missing : Kind::Failed, errno_text(err)});
  }
  if (!S_ISREG(lst.st_mode)) return std::unexpected(ReadRefusal{Kind::NotRegular, kNotRegular});
  // Only an early refusal by the size at this moment; the read loop enforces the limit on what
  // really arrives.
  if (static_cast<std::uint64_t>(lst.st_size) > limit)
    return std::unexpected(ReadRefusal{Kind::TooLarge, "больше " + std::to_string(limit) + " байт"});
  // Whatever took the name since is checked again on the open file.
  auto fd = open_regular(path, O_RDONLY, false);
  if (!fd) return std::unexpected(ReadRefusal{fd.error() == kNotRegular ? Kind::NotRegular : Kind::Failed, fd.error()});
  Fd owned(*fd);
  std::string out;
  // One byte more than expected, so the end of an unchanged file is found without growing. With
  // limit 1000 and size 100 the buffer is 101 bytes; if the file has grown, it goes to 202, 404,
  // 808 and at last 1001, and filling that proves the file too large.
  out.resize(std::min<std::size_t>(limit, static_cast<std::size_t>(lst.st_size)) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > limit)
        return std::unexpected(ReadRefusal{Kind::TooLarge, "больше " + std::to_string(limit) + " байт"});
      out.resize(std::min(limit + 1, out.size() * 2));
    }
    const ssize_t n = ::read(owned.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadRefusal{Kind::Failed, errno_text(errno)});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return std::unexpected(ReadRefusal{Kind::TooLarge, "больше " + std::to_string(limit) + " байт"});
  // Cuts off the part of the buffer that no read filled.
  out.resize(got);
  return out;
}

std::expected<std::FILE*, std::string> open_regular_for_reading(const std::filesystem::path& path) {
  // Hard links are accepted here, since reading changes nothing under the other name.
  return as_stdio(open_regular(path, O_RDONLY, false), "rb");
}

std::expected<std::FILE*, std::string> open_temp_for_writing(const std::filesystem::path& path, TempWrite mode) {
  switch (mode) {
    // The old name is removed instead of the file being truncated, so a hard link elsewhere keeps
    // its content. O_EXCL then makes sure that the file opened is one this call created, which is
    // why `open_regular` and its checks are not needed.
    case TempWrite::Fresh: {
      // A link is removed itself; a folder stays and makes the creation fail.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
        return std::unexpected(errno_text(errno));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
      if (fd < 0) return std::unexpected(errno_text(errno));
      return as_stdio(fd, "wb");
    }
    // Append and Update lack O_CREAT, so the file must exist already. Append writes at the end
    // whatever the position; Update starts at the beginning and keeps the old content.
    case TempWrite::Append: return as_stdio(open_regular(path, O_WRONLY | O_APPEND, true), "ab");
    case TempWrite::Update: return as_stdio(open_regular(path, O_RDWR, true), "r+b");
  }
  return std::unexpected(errno_text(EINVAL));
}

std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path) {
  struct stat st {};
  // The same conditions that `open_regular` sets for Append and Update, so a length is given only
  // for a file of the kind they accept.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool remove_unless_regular(const std::filesystem::path& path) {
  struct stat st {};
  // True means that something like a link, FIFO or socket was removed; a missing name, a regular
  // file and a folder all give false.
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::filesystem::path> foreign_folder_link(const std::filesystem::path& base,
                                                         const std::filesystem::path& relative) {
  const uid_t self = ::geteuid();
  std::filesystem::path at = base;
  // Checks each step below `base` but not `base` itself: for "a/b" first base/a, then base/a/b. A
  // link owned by the current user passes, and the walk goes on through it.
  for (const auto& segment : relative) {
    if (segment.empty() || segment == "." || segment == "/") continue;
    at /= segment;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;  // not there yet: made as a real folder
    if (S_ISLNK(st.st_mode) && st.st_uid != self) return at;
  }
  return std::nullopt;
}

BelowRemoval remove_regular_below(const std::filesystem::path& base, const std::filesystem::path& relative) {
  using Kind = BelowRemoval::Kind;
  // For "x/y/f" the segments are x, y, f and the opened folders are base, x, y, so `folders[i]` is
  // the parent of `segments[i]`; both loops below rely on this.
  std::vector<std::string> segments;
  for (const auto& part : relative) segments.push_back(part.string());
  if (segments.empty()) return {Kind::Missing, "путь пуст"};
  // The chain of opened folders from `base` down to the file's own folder;
  // each step refuses a link (O_NOFOLLOW), so nothing below a link is reached.
  std::vector<std::unique_ptr<Fd>> folders;
  // `base` is opened without O_NOFOLLOW, so it may itself be a link; the refusal applies to the
  // folders below it.
  folders.push_back(std::make_unique<Fd>(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (folders.back()->get() < 0) {
    const int err = errno;
    return {err == ENOENT ? Kind::Missing : Kind::Failed, errno_text(err)};
  }
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const int fd = ::openat(folders.back()->get(), segments[i].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) return {Kind::Missing, errno_text(err)};
      if (err == ELOOP) return {Kind::LinkOnTheWay, "папка " + segments[i] + " — ссылка"};
      // With O_DIRECTORY and O_NOFOLLOW together, Linux can report a link as ENOTDIR, so the type
      // is looked up to tell a link from a plain file in a folder's place.
      if (err == ENOTDIR) {
        struct stat st {};
        if (::fstatat(folders.back()->get(), segments[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          return {Kind::LinkOnTheWay, "папка " + segments[i] + " — ссылка"};
        return {Kind::Missing, errno_text(err)};
      }
      return {Kind::Failed, errno_text(err)};
    }
    folders.push_back(std::make_unique<Fd>(fd));
  }
  const int dir = folders.back()->get();
  struct stat st {};
  // Looks at the name itself in the opened folder: a link there counts as NotRegular and stays.
  if (::fstatat(dir, segments.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    return {err == ENOENT ? Kind::Missing : Kind::Failed, errno_text(err)};
  }
  if (!S_ISREG(st.st_mode)) return {Kind::NotRegular, kNotRegular};
  if (::unlinkat(dir, segments.back().c_str(), 0) != 0) return {Kind::Failed, errno_text(errno)};
  BelowRemoval out{Kind::Removed, {}};
  // rmdir never follows a link and fails on a folder that is not empty.
  for (std::size_t i = segments.size() - 1; i-- > 0;) {
    // Empty parents go from the inside out: for x/y/f first y within x, then x within `base`,
    // which itself is never removed. The first failure ends the loop but not the success, since
    // the file is already gone.
    if (::unlinkat(folders[i]->get(), segments[i].c_str(), AT_REMOVEDIR) != 0) break;
    ++out.folders_removed;
  }
  return out;
}

bool process_running(ProcessId pid) {
  // kill gives zero and negative numbers a different meaning, as process groups, so they are
  // refused first.
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only checks the target. EPERM means that the process exists but
  // belongs to someone else. A child that ended but was not yet waited for still counts as
  // running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

ProcessId current_process_id() { return ::getpid(); }

}  // namespace launcher::platform
