// Write access to a folder for the effective user: faccessat with AT_EACCESS,
// which also answers EROFS for a read-only mount (root passes every mode
// check, not that one).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

namespace launcher::platform {

std::expected<bool, std::string> folder_writable(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return std::unexpected(ec ? ec.message() : std::generic_category().message(ENOTDIR));
  // Creating a file in a folder takes the right to search it as well.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  const int err = errno;
  if (err == EACCES || err == EROFS || err == EPERM) return false;
  return std::unexpected(std::generic_category().message(err));
}

}  // namespace launcher::platform
