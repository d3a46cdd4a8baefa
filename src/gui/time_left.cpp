#include "gui/time_left.h"

#include <cmath>

#include <fmt/format.h>

namespace launcher::gui {

namespace {
// Longer than this is no useful estimate.
constexpr double kLongestSec = 100.0 * 3600.0;
// Observations closer together than this are too noisy to give a rate.
constexpr double kLeastStepSec = 0.2;
}  // namespace

std::optional<double> TimeLeftEstimate::update(double elapsed_sec, std::uint64_t done, std::uint64_t total) {
  // A new phase (the clock went back) or bytes taken back (a file started
  // again) start over.
  if (!started_ || elapsed_sec < last_sec_ || done < last_done_) {
    reset();
    started_ = true;
    first_sec_ = last_sec_ = last_progress_sec_ = elapsed_sec;
    last_done_ = done;
    return std::nullopt;
  }
  const double step = elapsed_sec - last_sec_;
  if (step >= kLeastStepSec) {
    const double sample = static_cast<double>(done - last_done_) / step;
    if (!has_rate_) {
      rate_ = sample;
      has_rate_ = true;
    } else {
      const double weight = 1.0 - std::exp(-step / kSmoothingSec);
      rate_ += weight * (sample - rate_);
    }
    if (done > last_done_) last_progress_sec_ = elapsed_sec;
    last_sec_ = elapsed_sec;
    last_done_ = done;
  }
  if (elapsed_sec - last_progress_sec_ > kStallSec) return std::nullopt;
  if (done >= total || !has_rate_ || elapsed_sec - first_sec_ < kWarmUpSec || rate_ <= 0) return std::nullopt;
  const double left = static_cast<double>(total - done) / rate_;
  if (!std::isfinite(left) || left > kLongestSec) return std::nullopt;
  return left;
}

std::string format_time_left(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "\u2014";
  const auto s = static_cast<std::uint64_t>(std::ceil(*seconds));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace launcher::gui
