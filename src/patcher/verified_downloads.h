#pragma once
// The files a download phase has written and verified, and their records in
// the verification cache: the download has just checked each file's SHA-256,
// so the next quick check need not read it again.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "patcher/file_state_cache.h"

namespace launcher::patcher {

struct VerifiedDownload {
  std::string manifest_path;    // the cache key
  std::filesystem::path local;  // where it was written
  std::uint64_t size = 0;
  std::int64_t modified_unix_sec = 0;  // after the replacement
  std::string sha256;
};

// Collected by the phase's tasks, each after its replacement succeeded.
class VerifiedDownloads {
 public:
  void add(VerifiedDownload file) {
    std::lock_guard lock(mu_);
    files_.push_back(std::move(file));
  }
  std::vector<VerifiedDownload> take() {
    std::lock_guard lock(mu_);
    return std::move(files_);
  }

 private:
  std::mutex mu_;
  std::vector<VerifiedDownload> files_;
};

// One record per file, as a check that hashed it would write (a time before
// 1970 gives none).
void add_download_records(FileStateCache& cache, const std::vector<VerifiedDownload>& files,
                          std::uint64_t now_unix_sec);

// Puts the files' data on disk (one flush for all, before any record can vouch
// for them), then adds their records to the cache file at `cache_path`. The
// error is the text for "Не удалось сохранить кэш проверки: {}".
std::expected<void, std::string> save_download_records(const std::filesystem::path& game_dir,
                                                       const std::vector<VerifiedDownload>& files,
                                                       const std::filesystem::path& cache_path,
                                                       std::uint64_t now_unix_sec);

}  // namespace launcher::patcher
