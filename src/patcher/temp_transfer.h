#pragma once
// One transfer from a web source into a temporary file: resumed with Range
// when the file holds bytes already, never past a length limit, counted in the
// phase's progress.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/messages_fwd.h"
#include "net/http_client.h"
#include "patcher/download_progress.h"
#include "patcher/hashing.h"
#include "patcher/partial_download.h"
#include "patcher/rate_limit.h"

namespace launcher::patcher {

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
  RateLimiter* limiter = nullptr;                       // the phase's speed limit; null: none
  // Written beside the temporary file before its first byte, so a partial
  // download outlives a restart (patcher/partial_download.h); none: not kept.
  std::optional<ResumeRecord> resume_record;
  // Set when a write into the temporary file finds the disk full; null: not told.
  bool* out_of_space = nullptr;
  // Set to the wait a 503 or 429 answer asks for with "Retry-After" (capped,
  // net/retry_after.h); null: not told.
  std::optional<std::chrono::seconds>* retry_after = nullptr;

  bool stopped() const { return cancelled && cancelled(); }
  // Adds `bytes` to the phase's progress and to this attempt's count.
  void count(std::uint64_t bytes) const;
};

// The error of a transfer that brought more than `limit` bytes.
std::string too_much_data_text(std::uint64_t limit);

// Transfers `url` into `temp` (resuming with Range when it holds bytes), never
// letting it grow past `limit` bytes. `digest`, when given, is fed every byte
// of the finished file (the kept prefix included). A file the server does not
// have fails as ErrorKind::NotFound.
std::expected<void, Error> download_to_temp(const TransferContext& tc, const std::string& url,
                                            const std::filesystem::path& temp, std::uint64_t expected_size,
                                            std::uint64_t limit, Sha256* digest = nullptr);

}  // namespace launcher::patcher
