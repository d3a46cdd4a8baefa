#pragma once
// An exclusive advisory lock on a lock file: held by one open handle at a
// time, in this process or any other, until the handle is released or its
// process ends (the kernel drops it then, however the process died). Other
// handles of the same process are refused like those of other processes.
// flock(2) on Linux, LockFileEx on Windows. The lock file itself is created
// when missing and never removed: removing it would let a later locker lock a
// new file while an earlier one still holds the old one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace launcher::platform {

struct FileLockError {
  enum class Kind {
    Held,      // another handle holds the lock
    NoAccess,  // the file cannot be created or opened: no permission, read-only medium
    Other,     // anything else: not a regular file, an I/O error...
  };
  Kind kind = Kind::Other;
  std::string text;  // the system's text; empty for Held
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock without waiting. The file is opened without following a
  // link at its name (a link is refused as Other) and is not inherited by
  // programs this process starts.
  static std::expected<FileLock, FileLockError> try_acquire(const std::filesystem::path& file);

  bool held() const { return handle_ != kClosed; }
  void release();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;
};

}  // namespace launcher::platform
