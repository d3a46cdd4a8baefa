#pragma once
// The time a download has left, from its progress: the rate is smoothed over
// the last seconds so that a burst or a stall moves the estimate only
// gradually, and no estimate is given before it means anything.
#include <cstdint>
#include <optional>
#include <string>

namespace launcher::gui {

class TimeLeftEstimate {
 public:
  // One observation: `elapsed_sec` since the downloads began, bytes done of
  // `total`. Returns the seconds left, or nullopt while there is no
  // meaningful estimate (too early, nothing moving, nothing left).
  std::optional<double> update(double elapsed_sec, std::uint64_t done, std::uint64_t total);
  void reset() { *this = TimeLeftEstimate{}; }

  // Smoothing time constant and the least time of observed progress.
  static constexpr double kSmoothingSec = 5.0;
  static constexpr double kWarmUpSec = 2.0;
  // No byte for this long: no estimate until bytes move again.
  static constexpr double kStallSec = 5.0;

 private:
  bool started_ = false;
  double first_sec_ = 0, last_sec_ = 0;
  std::uint64_t last_done_ = 0;
  double last_progress_sec_ = 0;
  double rate_ = 0;  // bytes per second, smoothed
  bool has_rate_ = false;
};

// "—" for none; "0:42", "12:05", "1:02:03" (rounded up to whole seconds).
std::string format_time_left(std::optional<double> seconds);

}  // namespace launcher::gui
