#pragma once
// Path rules for manifest files: validation (Windows syntax on every
// platform), joining to the game folder, temporary names, stale clean-up.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::patcher {

// Segments joined by '/', none empty, "." or ".."; or one of "путь пустой",
// "путь содержит управляющие символы", "абсолютные пути запрещены",
// "путь выходит за пределы каталога игры",
// "путь не содержит допустимых сегментов".
std::expected<std::string, std::string> sanitize_manifest_path(std::string_view text);

// What names one file on a player's disk: the sanitised path with letter case
// folded, as Windows compares names. Two paths with the same key are one file.
std::string local_file_key(std::string_view sanitized_path);

// The lock file of the update runs at the top of the game folder
// (patcher/folder_lock.h); no manifest file may have its name.
inline constexpr std::string_view kFolderLockName = ".launcher_update.lock";
// Whether a sanitised path names it, or something below a folder of its name
// (letter case folded).
bool is_folder_lock_path(std::string_view sanitized_path);

// The game folder joined with the sanitised path, one component per segment.
std::expected<std::filesystem::path, std::string> resolve_local_path(const std::filesystem::path& game_dir,
                                                                     std::string_view manifest_path);

// "{name}.download" / "{name}.download.zst" beside the target ("download.tmp" /
// "download.tmp.zst" when the name is not valid UTF-8 or missing).
std::filesystem::path temp_path_for(const std::filesystem::path& target, bool compressed);

// The URL (or path text) of the compressed variant.
std::string compressed_url_for(std::string_view url);

// "{temp}.resume": the record that lets a partial download outlive a restart
// (patcher/partial_download.h).
std::filesystem::path resume_record_path_for(const std::filesystem::path& temp);

// Removes each file and its resume record, ignoring every failure.
void remove_temp_files(const std::vector<std::filesystem::path>& paths);

// True for a name ending in ".download" or ".download.zst" (valid UTF-8 only).
bool is_stale_temp_name(std::string_view file_name);

// Deletes every stale temporary file below the game folder without following
// links, except those `keep` (when given) accepts: partial downloads that
// carry a resume record are kept for the check against the manifest. Anything
// but a regular file or a folder at a temporary name (a link, FIFO, device or
// socket) is stale whatever it points to, and removed itself. Temporary files
// of resume-record writes whose process no longer runs are removed and
// counted too. A resume record whose temporary file is gone, or that is not a
// regular file, is deleted (not counted). Count removed, or
// "Не удалось удалить временный файл {}: {}".
std::expected<std::size_t, std::string> cleanup_stale_temp_files(
    const std::filesystem::path& game_dir, const std::function<bool(const std::filesystem::path&)>& keep = {});

// The update run's log line for a clean-up outcome; none for a zero count.
std::optional<std::string> stale_cleanup_log_line(const std::expected<std::size_t, std::string>& outcome);

}  // namespace launcher::patcher
