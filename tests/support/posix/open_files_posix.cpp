/*
 * Makes files of a given size without writing data, and looks for an open path among the links in
 * /proc/self/fd.
 */
#include <fstream>

#include "support/temp_dir.h"

namespace launcher::test {

void make_sized_file(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, size);
}

bool held_open(const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    // The link holds the resolved absolute path, so a relative path or one through a symlink does
    // not match.
    if (std::filesystem::read_symlink(fd.path(), link_ec) == path) return true;
  }
  return false;
}

}  // namespace launcher::test
