#pragma once
// The progress of one download phase, shared by its transfers, and the events
// that publish it.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/messages_fwd.h"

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

// Paces the reports of one transfer: one at most every 33 ms, with the
// transfer's speed since it began.
class ProgressPacer {
 public:
  ProgressPacer() : started_(std::chrono::steady_clock::now()), last_(started_) {}
  // True when the last report is older than the interval; it then counts as made now.
  bool due();
  // Bytes a second over the time since the transfer began.
  double speed(std::uint64_t bytes) const;

 private:
  std::chrono::steady_clock::time_point started_, last_;
};

}  // namespace launcher::patcher
