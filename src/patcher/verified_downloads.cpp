#include "patcher/verified_downloads.h"

#include "platform/platform.h"

namespace launcher::patcher {

void add_download_records(FileStateCache& cache, const std::vector<VerifiedDownload>& files,
                          std::uint64_t now_unix_sec) {
  for (const auto& f : files) {
    if (f.modified_unix_sec < 0) continue;
    cache.entries[f.manifest_path] =
        CachedFileState{f.size, static_cast<std::uint64_t>(f.modified_unix_sec), f.sha256, now_unix_sec};
  }
}

std::expected<void, std::string> save_download_records(const std::filesystem::path& game_dir,
                                                       const std::vector<VerifiedDownload>& files,
                                                       const std::filesystem::path& cache_path,
                                                       std::uint64_t now_unix_sec) {
  if (files.empty()) return {};
  std::vector<std::filesystem::path> written;
  written.reserve(files.size());
  for (const auto& f : files) written.push_back(f.local);
  if (auto synced = platform::sync_written_files(game_dir, written); !synced) return synced;
  FileStateCache cache = load_file_state_cache(cache_path);
  add_download_records(cache, files, now_unix_sec);
  cache.prune(now_unix_sec);
  return save_file_state_cache(cache, cache_path);
}

}  // namespace launcher::patcher
