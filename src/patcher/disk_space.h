#pragma once
// Disk space first: before an update fetches its first byte it compares what
// it will write on the game folder's file system, temporary copies included,
// with the free space there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "patcher/manifest.h"

namespace launcher::patcher {

// What one file's update writes and, once it is in place, frees again.
struct PlannedWrite {
  // Bytes still to be written into temporary files: the compressed copy (less
  // what a kept partial download already holds) and the plain file.
  std::uint64_t temp_bytes = 0;
  // Bytes freed when the file is in place: the compressed copy and the old
  // file it replaces.
  std::uint64_t freed_after = 0;
};

// The most the update can need at any moment, whatever the order in which the
// files finish, with at most `parallel` files under way at once: every file's
// net growth, plus the temporary copies of the `parallel` files that hold the
// most space until they finish.
std::uint64_t space_needed(const std::vector<PlannedWrite>& plan, unsigned parallel);

// The plan for `files` from what lies in the game folder now.
std::vector<PlannedWrite> plan_writes(const std::filesystem::path& game_dir, const std::vector<FileEntry>& files);

// The nearest folder of `path` that exists (the game folder may not yet).
std::filesystem::path existing_folder_of(const std::filesystem::path& path);

// The translated text of "launcherDiskSpaceShort" in `language`: what `files`
// need on the game folder's file system and what is free there now (0 when
// the free space cannot be read).
std::string disk_space_short_text(const std::filesystem::path& game_dir, const std::vector<FileEntry>& files,
                                  unsigned parallel, const std::string& language);

// Fails, with the translated text of "launcherDiskSpaceShort" in `language`,
// when the files need more than the free space of the game folder's file
// system. A free space that cannot be read does not stop the update.
std::expected<void, std::string> check_disk_space(const std::filesystem::path& game_dir,
                                                  const std::vector<FileEntry>& files, unsigned parallel,
                                                  const std::string& language);

}  // namespace launcher::patcher
