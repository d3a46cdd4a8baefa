#pragma once
// The verification cache "file_state_cache.json": per manifest path, the size,
// modification time and digest a file had when it was last found intact.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace launcher::patcher {

struct CachedFileState {
  std::uint64_t size = 0;
  std::uint64_t modified_unix_sec = 0;
  std::string sha256;
  std::uint64_t last_seen_unix_sec = 0;
  bool operator==(const CachedFileState&) const = default;
};

// Records older than this (by `last_seen_unix_sec`) are dropped when saved.
inline constexpr std::uint64_t kCacheMaxAgeSec = 5'184'000;  // 60 days

struct FileStateCache {
  // Keyed by the manifest path exactly as written in the manifest.
  std::unordered_map<std::string, CachedFileState> entries;

  // Parses the file text; error: the JSON reader's message.
  static std::expected<FileStateCache, std::string> parse(std::string_view text);
  // Pretty JSON, two-space indentation.
  std::string serialize() const;
  // Drops records last seen more than kCacheMaxAgeSec before `now_unix_sec`;
  // how many it dropped.
  std::size_t prune(std::uint64_t now_unix_sec);
  // A record that vouches for a file of this size, time and expected digest.
  bool vouches_for(const std::string& manifest_path, std::uint64_t size, std::uint64_t modified_unix_sec,
                   std::string_view sha256) const;
};

// Missing, unreadable or broken files read as an empty cache, silently.
FileStateCache load_file_state_cache(const std::filesystem::path& path);
// The same, nullopt for a file that is missing, unreadable or broken.
std::optional<FileStateCache> read_file_state_cache(const std::filesystem::path& path);
// Creates the folder and writes atomically (temporary file + rename).
std::expected<void, std::string> save_file_state_cache(const FileStateCache& cache, const std::filesystem::path& path);

}  // namespace launcher::patcher
