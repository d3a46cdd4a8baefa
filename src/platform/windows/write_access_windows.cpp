// Write access to a folder on Windows: writable when a file can be created in
// it (a probe file, removed as its handle closes), which takes the folder's
// ACL and the volume's write protection into account.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::platform {
namespace {

bool refusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

}  // namespace

std::expected<bool, std::string> folder_writable(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(windows_detail::error_text(GetLastError()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(windows_detail::error_text(ERROR_DIRECTORY));
  const auto probe =
      folder / (L".write-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (refusal(error)) return false;
    return std::unexpected(windows_detail::error_text(error));
  }
  CloseHandle(h);
  return true;
}

}  // namespace launcher::platform
