/*
 * Counts failures, works out the pause before another attempt and sleeps it in short slices so
 * that a stop is noticed quickly.
 */
#include "patcher/retry.h"

#include <fmt/format.h>

#include <thread>

namespace launcher::patcher {

bool busy_status(long status) { return status == 408 || status == 429 || status >= 500; }

std::string Attempts::failure_line(std::string_view what, std::string_view error) const {
  return fmt::format("Ошибка {}: {}. Попытка {}/{}", what, error, failed_, most_);
}

Attempts::Wait Attempts::next_wait(std::chrono::milliseconds unit, std::optional<std::chrono::seconds> asked) const {
  // With a 500 ms unit and 3 failures the back-off is 1500 ms: an asked wait of 2 s replaces it,
  // one of 1 s does not.
  const auto backoff = unit * failed_;
  if (asked && *asked > backoff) return {std::chrono::duration_cast<std::chrono::milliseconds>(*asked), true};
  return {backoff, false};
}

void Attempts::pause(std::chrono::milliseconds length) const {
  const auto until = std::chrono::steady_clock::now() + length;
  while (!(stopped_ && stopped_()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace launcher::patcher
