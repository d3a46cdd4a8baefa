#pragma once
// Reading the launcher's own state files (per-user settings, window state,
// seen feeds, the verification cache, accepted release numbers, resume
// records beside downloads). Each has a small size limit; a file that is a
// link, a FIFO, a device or larger than its limit is never read and counts
// as absent, as a missing or broken one does.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

namespace state_limits {
inline constexpr std::size_t kSettings = 64 * 1024;          // launcher_settings.toml
inline constexpr std::size_t kWindowState = 64 * 1024;       // launcher_window_state.toml
inline constexpr std::size_t kFeedSeen = 1024 * 1024;        // feed_seen.json
inline constexpr std::size_t kReleaseSequences = 64 * 1024;  // release_sequences.json
// About 250,000 files' paths and the manifest that lists them.
inline constexpr std::size_t kInstalledRelease = 64 * 1024 * 1024;  // installed_{folder}.json
inline constexpr std::size_t kResumeRecord = 16 * 1024;             // {temp}.resume
// About 250,000 files' records.
inline constexpr std::size_t kFileStateCache = 64 * 1024 * 1024;  // file_state_cache.json
}  // namespace state_limits

// The content of `path` when it is a regular file of at most `limit` bytes;
// nullopt for anything else.
std::optional<std::string> read_state_file(const std::filesystem::path& path, std::size_t limit);

// Whether a temporary file of a whole-file write (platform/atomic_file.h) is
// left over: the process that made it no longer runs.
bool is_abandoned_write_temp(std::string_view file_name);

// Removes the abandoned write temporaries directly in `folder` (a killed
// process leaves "file_state_cache.json.tmp.{id}.{n}" behind). Returns how
// many were removed.
std::size_t remove_abandoned_write_temps(const std::filesystem::path& folder);

}  // namespace launcher
