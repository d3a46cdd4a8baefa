/*
 * Reads a small file whole into memory, checking its type and size before opening it and its
 * length again after the read. Each failure comes back as text, without an exception for an
 * unreadable file.
 */
#include "app/local_read.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace launcher {

std::expected<std::string, std::string> read_local_document(const std::filesystem::path& path, std::size_t limit) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string("это не обычный файл"));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  const std::string too_large = "файл больше " + std::to_string(limit) + " байт";
  if (size > limit) return std::unexpected(too_large);
  // Cleared first, so that a non-zero errno below comes from this open and not from an earlier
  // call; EACCES stands in when the stream leaves none.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::system_category().message(errno ? errno : EACCES));
  // One byte more than allowed tells a file that grew since its size was read.
  std::string bytes(limit + 1, '\0');
  // A file shorter than the buffer sets eofbit and failbit but not badbit, so it is no error, and
  // gcount() gives its real length.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::unexpected(std::system_category().message(errno ? errno : EIO));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > limit) return std::unexpected(too_large);
  return bytes;
}

}  // namespace launcher
