// The exclusive lock with LockFileEx on a handle of the lock file's own: the
// lock belongs to that handle, so two handles conflict even within one
// process, and the system drops it when the handle closes or its process ends.
#include <windows.h>

#include "platform/file_lock.h"
#include "wide_text.h"

namespace launcher::platform {

using windows_detail::error_text;

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

FileLockError error_of(DWORD err) {
  const bool no_access = err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT;
  return {no_access ? FileLockError::Kind::NoAccess : FileLockError::Kind::Other, error_text(err)};
}

// The lock file without following a link (or other reparse point) at its name.
HANDLE open_lock_file(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
}  // namespace

void FileLock::release() {
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));  // closing drops the lock
  handle_ = kClosed;
}

std::expected<FileLock, FileLockError> FileLock::try_acquire(const std::filesystem::path& file) {
  // The handle is not inheritable: a started program never holds the lock.
  HANDLE h = open_lock_file(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = open_lock_file(file, GENERIC_READ, OPEN_EXISTING);  // an existing read-only lock file still locks
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    return std::unexpected(error_of(err == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : err));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    return std::unexpected(error_of(err));
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return std::unexpected(FileLockError{FileLockError::Kind::Other, "не обычный файл"});
  }
  // One byte far past any content: the file's bytes stay readable to all.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7fffffff;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
      return std::unexpected(FileLockError{FileLockError::Kind::Held, ""});
    return std::unexpected(error_of(err));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace launcher::platform
