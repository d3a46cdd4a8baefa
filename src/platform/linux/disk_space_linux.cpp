// Free space of a file system: statvfs, counting what non-root users may use.
#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

namespace launcher::platform {

std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::unexpected(std::generic_category().message(errno));
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace launcher::platform
