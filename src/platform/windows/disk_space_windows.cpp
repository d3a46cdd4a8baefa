// Free space of a volume: GetDiskFreeSpaceExW, counting what this user may use
// (quotas included).
#include <windows.h>

#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::platform {

std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& path) {
  // The call takes a folder; a file counts as the folder that holds it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(windows_detail::error_text(GetLastError()));
  const auto folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? path : path.parent_path();
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.empty() ? L"." : folder.c_str(), &available, nullptr, nullptr))
    return std::unexpected(windows_detail::error_text(GetLastError()));
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace launcher::platform
