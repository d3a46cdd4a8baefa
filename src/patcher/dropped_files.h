#pragma once
// After a successful update: the files of the release installed before that
// the new release no longer lists are removed, and the new release becomes
// the installed one (patcher/installed_release.h).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "patcher/installed_release.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

struct DroppedOutcome {
  std::vector<std::string> removed;    // sanitised paths
  std::vector<std::string> left;       // dropped but still there (a link, a refusal): tried again next time
  std::vector<std::string> log_lines;  // one per removed or left file
};

// Removes `dropped` below `game_dir`: only regular files, never through a
// link, and the folders that this leaves empty.
DroppedOutcome remove_dropped_files(const std::filesystem::path& game_dir, const std::vector<std::string>& dropped);

// Removes what the record at `record_file` installed and `installed` (the
// release now complete in `game_dir`) no longer lists, then records
// `installed` as the release installed, keeping the paths that could not be
// removed on its list. Returns the log lines (a failed save among them).
// `loaded`: the record as read from `record_file` already (it is read
// otherwise).
std::vector<std::string> settle_installed_release(const std::filesystem::path& record_file,
                                                  const std::filesystem::path& game_dir, const Manifest& installed,
                                                  std::optional<InstalledRelease> loaded = std::nullopt);

}  // namespace launcher::patcher
