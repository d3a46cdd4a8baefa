#pragma once
// The attempts at one piece of transfer work (a file, a chunk index): how many
// have failed, whether another may follow, the pause before it, and the log
// line that tells of it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

// An answer that asking again later may mend: 408, 429 or 5xx.
bool busy_status(long status);

class Attempts {
 public:
  // At most `most` attempts; `stopped` (may be empty) ends a pause early.
  explicit Attempts(int most, std::function<bool()> stopped = {}) : most_(most), stopped_(std::move(stopped)) {}

  // Counts a failed attempt; true when another attempt may follow.
  bool fail() { return ++failed_ < most_; }
  int failed() const { return failed_; }
  int most() const { return most_; }

  // "Ошибка {what}: {error}. Попытка {failed}/{most}".
  std::string failure_line(std::string_view what, std::string_view error) const;

  struct Wait {
    std::chrono::milliseconds length{0};
    bool asked = false;  // the server's Retry-After is longer than the back-off
  };
  // The pause before the next attempt: `unit` times the failures so far, or
  // the wait the server asked for when that is longer.
  Wait next_wait(std::chrono::milliseconds unit, std::optional<std::chrono::seconds> asked = std::nullopt) const;

  // Sleeps `length`, waking early once stopped.
  void pause(std::chrono::milliseconds length) const;

 private:
  int most_;
  int failed_ = 0;
  std::function<bool()> stopped_;
};

}  // namespace launcher::patcher
