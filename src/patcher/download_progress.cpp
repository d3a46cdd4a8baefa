/*
 * Counts the bytes of a download phase and turns them into progress events. Transfers change the
 * shared counters through the locked methods, and report_progress takes a consistent snapshot of
 * them under the same lock before it sends three events. ProgressPacer belongs to one transfer,
 * holds no lock, and tells its owner when the next report is due.
 */
#include "patcher/download_progress.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/messages.h"
#include "core/text.h"
#include "patcher/hashing.h"

namespace launcher::patcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReportInterval = std::chrono::milliseconds(33);

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

void DownloadProgress::add(std::uint64_t bytes) {
  std::lock_guard lock(mu);
  downloaded_bytes += bytes;
  // Moves together with downloaded_bytes here, but subtract leaves it alone, so a caller can tell
  // that data still arrives even while a failed attempt is taken back.
  arrived_bytes += bytes;
}

std::uint64_t DownloadProgress::arrived() {
  std::lock_guard lock(mu);
  return arrived_bytes;
}

void DownloadProgress::subtract(std::uint64_t bytes) {
  std::lock_guard lock(mu);
  downloaded_bytes = bytes > downloaded_bytes ? 0 : downloaded_bytes - bytes;
}

void DownloadProgress::adjust_total(std::int64_t delta) {
  std::lock_guard lock(mu);
  // The sign picks the branch because the total is unsigned: a delta of -30 on a total of 20 gives
  // 0 and does not wrap.
  if (delta >= 0) total_bytes += static_cast<std::uint64_t>(delta);
  else total_bytes -= std::min(total_bytes, static_cast<std::uint64_t>(-delta));
}

std::uint64_t DownloadProgress::downloaded() {
  std::lock_guard lock(mu);
  return downloaded_bytes;
}

void report_progress(DownloadProgress& progress, const EventSender& events, std::string_view manifest_path,
                     std::uint64_t done, std::uint64_t expected, double file_speed) {
  // Keeps the division below defined for an empty file, which then shows 0% at 0 done and 100% at
  // 1 done.
  const std::uint64_t exp = std::max<std::uint64_t>(expected, 1);
  float file_pct, total_pct;
  std::uint64_t downloaded, total;
  double phase_speed, elapsed;
  std::string transfer_text;
  {
    // Held only to copy the values and store the percentages; formatting and sending happen after
    // release, so other transfers are not kept waiting on the events.
    std::lock_guard lock(progress.mu);
    downloaded = progress.downloaded_bytes;
    total = progress.total_bytes;
    transfer_text =
        progress.transfer_template.empty() ? std::string("{speed}/s  {done} / {total}") : progress.transfer_template;
    file_pct = static_cast<float>(std::min(static_cast<double>(done) / static_cast<double>(exp), 1.0) * 100.0);
    // A phase with nothing to fetch counts as complete, and the cap holds the figure at 100 while
    // the total lags behind the bytes counted.
    total_pct =
        total == 0
            ? 100.0f
            : static_cast<float>(std::min(static_cast<double>(downloaded) / static_cast<double>(total), 1.0) * 100.0);
    const double secs = seconds_since(progress.start);
    elapsed = secs;
    // The average over the whole phase, unlike file_speed, which the caller supplies for its own
    // transfer.
    phase_speed = secs > 0 ? static_cast<double>(downloaded) / secs : 0.0;
    progress.file_percent = file_pct;
    progress.total_percent = total_pct;
  }
  const std::string path(manifest_path);
  (void)events.send(ev::Progress{file_pct, total_pct});
  transfer_text = text::replace_all(transfer_text, "{speed}", format_size(static_cast<std::uint64_t>(phase_speed)));
  transfer_text = text::replace_all(transfer_text, "{done}", format_size(downloaded));
  transfer_text = text::replace_all(transfer_text, "{total}", format_size(total));
  (void)events.send(ev::TransferLabels{path, std::move(transfer_text), downloaded, total, elapsed});
  (void)events.send(ev::ActiveFileProgress{path, fmt::format("{} / {}", format_size(done), format_size(exp)),
                                           fmt::format("{}/s", format_size(static_cast<std::uint64_t>(file_speed))),
                                           file_pct});
}

bool ProgressPacer::due() {
  const auto now = Clock::now();
  // last_ starts at the transfer's beginning, so the first report also waits out the interval. A
  // refused call leaves last_ unchanged, or frequent calls would postpone the report forever.
  if (now - last_ <= kReportInterval) return false;
  last_ = now;
  return true;
}

double ProgressPacer::speed(std::uint64_t bytes) const {
  const double secs = seconds_since(started_);
  return secs > 0 ? static_cast<double>(bytes) / secs : 0.0;
}

}  // namespace launcher::patcher
