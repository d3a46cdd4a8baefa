/*
 * Reads a whole file into memory and turns each failure it detects into the system's error text.
 */
#include "app/read_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace launcher {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Checked first because some systems let a stream open a directory and fail only on reading.
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno was cleared before opening, so a non-zero value is not left over from earlier; streams
    // need not set it, hence the fallback.
    const int err = errno ? errno : ENOENT;
    return std::unexpected(std::system_category().message(err));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::system_category().message(errno ? errno : EIO));
  return bytes;
}

}  // namespace launcher
