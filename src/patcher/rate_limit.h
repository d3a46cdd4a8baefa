#pragma once
// The download speed limit: one budget of bytes per second shared by every
// transfer of a download phase, so parallel transfers together stay under it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace launcher::patcher {

// A token bucket on an explicit clock (pure arithmetic, no waiting). Tokens are
// bytes; a take may overdraw the bucket, and the taker then waits until the
// debt is paid back at the current rate.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // `rate` in bytes per second; 0: unlimited.
  void set_rate(std::uint64_t rate, Clock::time_point now);
  std::uint64_t rate() const { return rate_; }
  // Takes `bytes` out of the budget.
  void take(std::uint64_t bytes, Clock::time_point now);
  // How long until the budget is no longer overdrawn (zero when it is not, or
  // when unlimited).
  Clock::duration wait_time(Clock::time_point now);
  // Largest balance the bucket saves up while transfers are idle or slower
  // than the limit: a twentieth of a second at the rate, at least 16 KiB.
  double capacity() const;

 private:
  void refill(Clock::time_point now);

  std::uint64_t rate_ = 0;
  double tokens_ = 0;  // may be negative: bytes taken ahead of the rate
  Clock::time_point last_{};
};

// The shared budget of one download phase. The rate comes from `rate_source`
// (bytes per second, 0: unlimited), asked again at most every 200 ms so that a
// changed setting applies to running transfers within a second.
class RateLimiter {
 public:
  explicit RateLimiter(std::function<std::uint64_t()> rate_source);

  // Accounts for `bytes` just received and, while the shared budget is
  // overdrawn, waits in short steps. Returns false as soon as `cancelled`
  // says so.
  bool consume(std::uint64_t bytes, const std::function<bool()>& cancelled = {});

 private:
  std::uint64_t current_rate(TokenBucket::Clock::time_point now);

  std::function<std::uint64_t()> rate_source_;
  std::mutex mu_;
  TokenBucket bucket_;
  TokenBucket::Clock::time_point rate_checked_{};
  bool rate_known_ = false;
};

// Bytes per second for the setting `download_speed_limit_kib` (KiB per
// second, 0: unlimited).
constexpr std::uint64_t speed_limit_bytes(std::uint64_t kib_per_sec) { return kib_per_sec * 1024; }

}  // namespace launcher::patcher
