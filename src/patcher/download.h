#pragma once
// Bringing one manifest file up to date: transfer (compressed copy first,
// resumed with Range), decompression, digest check, replacement.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"
#include "patcher/chunk_index_source.h"
#include "patcher/context.h"
#include "patcher/hashing.h"
#include "patcher/manifest.h"
#include "patcher/partial_download.h"
#include "patcher/range_support.h"
#include "patcher/rate_limit.h"
#include "patcher/verified_downloads.h"

namespace launcher::patcher {

// One record per download phase, shared by its tasks under the lock.
struct DownloadProgress {
  explicit DownloadProgress(std::uint64_t total = 0) : start(std::chrono::steady_clock::now()), total_bytes(total) {}

  std::mutex mu;
  std::chrono::steady_clock::time_point start;
  // Both counts are bytes on the wire: a compressed copy counts with its
  // compressed length. A file whose transfer turns out longer or shorter than
  // planned (no stated compressed size, a plain copy instead of a missing
  // ".zst") corrects total_bytes, so the two agree when the phase ends.
  std::uint64_t total_bytes = 0;
  std::uint64_t downloaded_bytes = 0;
  // Every byte ever added, whatever was taken back later: grows while the
  // transfers get answers.
  std::uint64_t arrived_bytes = 0;
  float file_percent = 0;
  float total_percent = 0;
  // The transfer text with "{speed}", "{done}" and "{total}" (the translated
  // "launcherTransferProgress"); empty: "{speed}/s  {done} / {total}".
  std::string transfer_template;

  void add(std::uint64_t bytes);
  // Never below zero.
  void subtract(std::uint64_t bytes);
  // Adds `delta` (may be negative) to total_bytes, never below zero.
  void adjust_total(std::int64_t delta);
  std::uint64_t downloaded();
  std::uint64_t arrived();
};

// Publishes progress of one transfer: `Progress`, `TransferLabels` and
// `ActiveFileProgress` for `manifest_path`.
void report_progress(DownloadProgress& progress, const EventSender& events, std::string_view manifest_path,
                     std::uint64_t done, std::uint64_t expected, double file_speed);

// What one transfer needs besides its URL and file.
struct TransferContext {
  const net::HttpClient* http = nullptr;
  EventSender events;
  std::string manifest_path;  // for progress labels
  DownloadProgress* progress = nullptr;
  std::atomic<std::uint64_t>* attempt_bytes = nullptr;  // bytes this attempt added to downloaded_bytes
  std::function<bool()> cancelled;                      // cancel flag or phase stop
  std::chrono::milliseconds stall_timeout{0};           // 0: none
  std::chrono::milliseconds connect_timeout{0};         // informative; the client's profile applies
  RateLimiter* limiter = nullptr;                        // the phase's speed limit; null: none
  // Written beside the temporary file before its first byte, so a partial
  // download outlives a restart (patcher/partial_download.h); none: not kept.
  std::optional<ResumeRecord> resume_record;
  // Set when a write into the temporary file finds the disk full; null: not told.
  bool* out_of_space = nullptr;
  // Set to the wait a 503 or 429 answer asks for with "Retry-After" (capped,
  // net/retry_after.h); null: not told.
  std::optional<std::chrono::seconds>* retry_after = nullptr;
};

// Why a file is given up when two complete attempts from `source_label`
// brought the same wrong digest `got`.
std::string different_content_text(std::string_view source_label, std::string_view got, std::string_view expected);

// The text of a failed write, read from errno; a full disk or quota also sets
// `*out_of_space` (when given).
std::string write_error_text(bool* out_of_space);

// Transfers `url` into `temp` (resuming with Range when it holds bytes), never
// letting it grow past `limit` bytes. `digest`, when given, is fed every byte
// of the finished file (the kept prefix included). A file the server does not
// have fails as ErrorKind::NotFound.
std::expected<void, Error> download_to_temp(const TransferContext& tc, const std::string& url,
                                            const std::filesystem::path& temp, std::uint64_t expected_size,
                                            std::uint64_t limit, Sha256* digest = nullptr);

// Streams a zstd file into `plain`, stopping as soon as the output would exceed
// `max_output`. `digest`, when given, is fed the output.
std::expected<void, std::string> decompress_zstd_file(const std::filesystem::path& compressed,
                                                      const std::filesystem::path& plain, std::uint64_t max_output,
                                                      Sha256* digest = nullptr,
                                                      const std::function<bool()>& cancelled = {},
                                                      bool* out_of_space = nullptr);

// Values of one download phase that every task receives.
struct FileTaskShared {
  std::string base_url;      // the manifest's `base_url`
  std::string source_label;  // computed once per phase
  std::string language;
  std::shared_ptr<DownloadProgress> progress;
  std::shared_ptr<std::atomic<std::int32_t>> files_done;
  // The download speed limit all transfers of the phase share; null: none.
  std::shared_ptr<RateLimiter> limiter;
  std::int32_t files_total = 0;
  // Chunk indexes the check fetched already, and those this run could not have; null: none.
  std::shared_ptr<ChunkIndexStore> chunk_indexes{};
  // What each mirror accepts in range requests, learned during the phase; null: not shared.
  std::shared_ptr<RangeSupport> range_support{};
  // The source the phase fetches from: the context's at the start, another
  // mirror of the same release once the first stops answering; null: the
  // context's (with `source_label`).
  std::shared_ptr<ActiveSourceCell> source{};
  // Set by the scheduler to abandon its running tasks (besides the cancel flag).
  std::stop_token stop;
  // Receives every file written and verified; null: not collected.
  std::shared_ptr<VerifiedDownloads> verified{};
  // Pauses between attempts (defaults as specified; tests shorten them).
  std::chrono::milliseconds retry_unit{500};
  std::chrono::milliseconds verify_retry_pause{1000};
};

// GivenUp: no later cycle can help (the mirror serves other content for the
// file), so the file is not queued again. OutOfSpace: a write found the disk
// full; the phase stops at once with the disk-space message (the scheduler
// knows what is left to write).
enum class FileOutcomeKind { Done, Failed, Fatal, GivenUp, OutOfSpace };

struct FileOutcome {
  FileOutcomeKind kind = FileOutcomeKind::Done;
  FileEntry entry;
  std::string message;  // empty when done
  std::string source = {};  // the source the task fetched from; empty: not told
};

// One file, at most three attempts; two complete attempts that bring the same
// wrong digest give the file up at once. Failed: the scheduler may queue it
// again; fatal: the phase stops with `message`.
FileOutcome update_file(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared);

// Whether `target` is the running launcher's executable (canonical paths, else
// text ignoring ASCII case).
bool is_same_executable(const std::filesystem::path& target, const std::filesystem::path& self_executable);

// Replaces `target` by `temp` with one atomic rename (the running launcher's
// own file through the platform's executable replacement).
std::expected<void, std::string> replace_target(const PatcherContext& ctx, const std::filesystem::path& temp,
                                                const std::filesystem::path& target);

}  // namespace launcher::patcher
