#pragma once
// Partial downloads kept across restarts. Beside a temporary download file T
// a small record "T.resume" (written atomically before the first byte of T)
// names the manifest file T belongs to: its path, size and SHA-256, and
// whether T is its compressed copy. At the next start the clean-up keeps a
// temporary file that has a record; once the manifest is known, a kept file
// stays only when its record matches what the manifest wants at that place,
// and the transfer then resumes it with "Range". The record never vouches
// for the bytes: the whole-file digest check still decides.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/manifest.h"

namespace launcher::patcher {

struct ResumeRecord {
  std::string path;  // the manifest path as written
  std::uint64_t size = 0;
  std::string sha256;
  bool compressed_copy = false;  // the file holds the ".zst" copy
  bool operator==(const ResumeRecord&) const = default;
};

ResumeRecord resume_record_for(const FileEntry& entry, bool compressed_copy);

std::string resume_record_text(const ResumeRecord& record);
std::optional<ResumeRecord> parse_resume_record(std::string_view text);

// Writes the record of `temp` atomically; the error is the system's text.
std::expected<void, std::string> write_resume_record(const std::filesystem::path& temp, const ResumeRecord& record);
std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& temp);

// Whether the kept file `temp`, with `record`, is a partial download of what
// `entry` wants at `target`: same file, same version, the right temporary
// name for the kind of copy, and not longer than that copy can be.
bool partial_belongs_to(const ResumeRecord& record, const FileEntry& entry, const std::filesystem::path& target,
                        const std::filesystem::path& temp, std::uint64_t temp_length);

// After the manifest is known: removes each kept temporary file (and its
// record) that does not belong to the file the manifest wants at its place.
// Returns how many were removed; the others are resumed by the downloads.
std::size_t remove_foreign_partials(const std::filesystem::path& game_dir, const Manifest& manifest,
                                    const std::vector<std::filesystem::path>& kept);

// The update run's log line for the outcome; none when nothing was kept.
std::optional<std::string> partials_log_line(std::size_t kept, std::size_t removed);

}  // namespace launcher::patcher
