#pragma once
// What an update would cost, found at start-up without downloading a game
// file: the manifest of the active source and the quick check of the folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/context.h"
#include "patcher/local_check.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

struct UpdateEstimate {
  std::size_t files = 0;
  std::uint64_t bytes = 0;  // to download: the compressed size where the release states one
  bool operator==(const UpdateEstimate&) const = default;
};

// `known_costs`: for files that need less than a whole download (an old copy
// that serves part of the new one, a kept partial download), what they would
// fetch; taken only where it is less than the whole file.
UpdateEstimate estimate_update(const std::vector<FileEntry>& outdated,
                               const std::map<std::string, std::uint64_t>& known_costs = {});

// What the partial download of `entry` kept beside `target` (with its record,
// patcher/partial_download.h) still lacks of its copy; nullopt: none kept.
std::optional<std::uint64_t> rest_of_partial(const FileEntry& entry, const std::filesystem::path& target);

// Bytes the delta download of a file with `index` would fetch, with `old_copy`
// on disk; nullopt when the copy cannot be read.
std::optional<std::uint64_t> delta_bytes_for(const std::filesystem::path& old_copy, const ChunkIndex& index,
                                             const std::function<bool()>& cancelled = {});

// "update available: N files, X to download" (its plural form for N) or
// "up to date", in `language`.
std::string estimate_text(std::string_view language, const UpdateEstimate& estimate);
// The same as a status line: the text in `language` and the translation key
// with its values, for the window to show in the language of the moment.
ev::StatusText estimate_status(std::string_view language, const UpdateEstimate& estimate);

// Fetches and verifies the manifest (its freshness as an update run checks
// and remembers it), runs the quick check and
// returns what differs. Fetches no game file; the chunk indexes of the
// files that differ are fetched, for the cost of their delta. A partial
// download kept from a paused run counts with what it lacks. A folder
// that an update run holds is not checked (the error says so).
std::expected<UpdateEstimate, std::string> check_update_at_start(const PatcherContext& ctx,
                                                                 const LocalCheckOptions& options = {});

// The start-up check with its outcome for the window: a status line and a log
// line with the estimate text, or a log line with the failure.
void report_update_at_start(const PatcherContext& ctx, const LocalCheckOptions& options = {});

}  // namespace launcher::patcher
