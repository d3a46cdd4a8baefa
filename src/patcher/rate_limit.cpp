/*
 * Holds transfers to a byte rate that can change while they run. RateLimiter rereads the rate from
 * its source at intervals and guards one TokenBucket with a mutex; consume charges the bytes first
 * and then sleeps until the debt is paid.
 */
#include "patcher/rate_limit.h"

#include <algorithm>
#include <thread>

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
constexpr auto kRateRecheck = 200ms;
constexpr auto kWaitStep = 50ms;
constexpr double kMinCapacity = 16 * 1024;

}  // namespace

// The largest saved-up burst is a twentieth of a second: 50,000 bytes at 1,000,000 bytes per
// second. Below 327,680 bytes per second the 16 KiB floor applies.
double TokenBucket::capacity() const { return std::max(kMinCapacity, static_cast<double>(rate_) / 20.0); }

void TokenBucket::refill(Clock::time_point now) {
  if (rate_ == 0) return;
  // Callers take their time before the lock, so `now` may be older than last_; such a call adds
  // nothing.
  if (now > last_) {
    tokens_ += std::chrono::duration<double>(now - last_).count() * static_cast<double>(rate_);
    tokens_ = std::min(tokens_, capacity());
    last_ = now;
  }
}

void TokenBucket::set_rate(std::uint64_t rate, Clock::time_point now) {
  if (rate == rate_) return;
  refill(now);
  const bool was_limited = rate_ != 0;
  rate_ = rate;
  // While unlimited, refill leaves last_ alone, so without this the unlimited time would be
  // credited to the new limit.
  last_ = now;
  // Starting or ending a limit starts from an empty budget (no saved-up
  // burst); a change of the limit pays an earlier debt back at the new rate.
  if (!was_limited || rate == 0) tokens_ = 0;
  else tokens_ = std::min(tokens_, capacity());
}

void TokenBucket::take(std::uint64_t bytes, Clock::time_point now) {
  if (rate_ == 0) return;
  refill(now);
  // May go below zero; a debt of 30,000 bytes at 100,000 per second makes wait_time return about
  // 0.3 s.
  tokens_ -= static_cast<double>(bytes);
}

TokenBucket::Clock::duration TokenBucket::wait_time(Clock::time_point now) {
  if (rate_ == 0) return Clock::duration::zero();
  refill(now);
  if (tokens_ >= 0) return Clock::duration::zero();
  const auto secs = -tokens_ / static_cast<double>(rate_);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs)) + 1us;
}

RateLimiter::RateLimiter(std::function<std::uint64_t()> rate_source) : rate_source_(std::move(rate_source)) {}

std::uint64_t RateLimiter::current_rate(TokenBucket::Clock::time_point now) {
  {
    std::lock_guard lock(mu_);
    if (rate_known_ && now - rate_checked_ < kRateRecheck) return bucket_.rate();
  }
  // The source may take a lock of its own (the settings): never both at once.
  const std::uint64_t rate = rate_source_ ? rate_source_() : 0;
  std::lock_guard lock(mu_);
  rate_known_ = true;
  rate_checked_ = now;
  bucket_.set_rate(rate, now);
  return rate;
}

bool RateLimiter::consume(std::uint64_t bytes, const std::function<bool()>& cancelled) {
  auto now = TokenBucket::Clock::now();
  if (current_rate(now) == 0) return !(cancelled && cancelled());
  {
    std::lock_guard lock(mu_);
    bucket_.take(bytes, now);
  }
  for (;;) {
    if (cancelled && cancelled()) return false;
    now = TokenBucket::Clock::now();
    // Reread on each turn, so lifting the limit ends the wait early.
    current_rate(now);
    TokenBucket::Clock::duration wait;
    {
      std::lock_guard lock(mu_);
      wait = bucket_.wait_time(now);
    }
    if (wait <= TokenBucket::Clock::duration::zero()) return true;
    // Short steps keep a cancel from waiting for the whole debt.
    std::this_thread::sleep_for(std::min<TokenBucket::Clock::duration>(wait, kWaitStep));
  }
}

}  // namespace launcher::patcher
