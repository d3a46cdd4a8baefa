#pragma once
// One attempt's transfer of a manifest file into its temporary files: from a
// web source (only the changed chunks when the entry has a chunk index, else
// the ".zst" copy first, the plain file when there is none) or from a local
// folder, with the phase total corrected to what the attempt moves.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "patcher/context.h"
#include "patcher/delta/delta_download.h"
#include "patcher/file_task.h"
#include "patcher/hashing.h"
#include "patcher/manifest.h"
#include "patcher/temp_transfer.h"

namespace launcher::patcher {

// The most bytes the ".zst" copy of `entry` may have.
std::uint64_t compressed_copy_limit(const FileEntry& entry);

// What one attempt counted and learned, read by the file task after it.
struct AttemptState {
  std::atomic<std::uint64_t> bytes{0};              // added to the phase's downloaded bytes
  std::optional<std::string> delta_digest;          // of a file assembled from chunks
  std::optional<std::chrono::seconds> retry_after;  // asked for by the last failed answer
  bool out_of_space = false;                        // a write found the disk full (never reset)
  // Before each attempt.
  void reset();
  // Takes the attempt's bytes back out of `progress`.
  void take_back(DownloadProgress& progress) { progress.subtract(bytes.exchange(0)); }
};

class FileFetch {
 public:
  // `plain` and `comp` are the file's temporary files (the same path when the
  // entry has no compressed copy); `stopped` tells the run cancelled or the
  // task abandoned.
  FileFetch(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared, std::string source_text,
            std::filesystem::path plain, std::filesystem::path comp, AttemptState& state,
            std::function<bool()> stopped);

  // Fetches into a temporary file; true when the compressed copy was fetched.
  std::expected<bool, std::string> run(Sha256& digest);

 private:
  TransferContext transfer_context() const;
  bool kept_whole_unpacked() const;
  void plan_wire_bytes(std::uint64_t wire_bytes);
  void plan_file_length(const std::filesystem::path& fetched);
  std::expected<bool, std::string> fetch_remote(const std::string& base, Sha256& digest);
  DeltaOutcome fetch_delta(const TransferContext& tc, const std::string& url, const std::string& mirror);
  std::expected<bool, std::string> fetch_local(const std::filesystem::path& folder, Sha256& digest);

  const PatcherContext& ctx_;
  const FileEntry& entry_;
  const FileTaskShared& shared_;
  const std::string source_text_;
  const std::filesystem::path plain_, comp_;
  AttemptState& state_;
  std::function<bool()> stopped_;
  std::int64_t total_correction_ = 0;  // what this file added to the phase total
  bool delta_given_up_ = false;        // the later attempts go straight to the whole file
  std::string delta_retry_text_;       // why the delta of this attempt is to be tried again
};

}  // namespace launcher::patcher
