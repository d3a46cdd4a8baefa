#pragma once
// Waiting through a network drop during the downloads: while no source
// answers, the files wait with growing pauses, then the phase tries again;
// after a limit without any answer the phase gives up.
#include <chrono>
#include <string_view>

namespace launcher::patcher {

// A failed transfer that got no answer at all (no connection, a name that
// does not resolve, a transfer that broke off or fell silent), as opposed to
// an answer the source gave (a status, wrong content, a local file).
bool is_no_answer(std::string_view message);

struct NetworkWait {
  std::chrono::milliseconds first{2000};    // the first pause
  std::chrono::milliseconds most{30000};    // no pause grows past this
  std::chrono::milliseconds limit{600000};  // the whole wait without an answer (10 min)

  // The pause before try `round` (1 for the first wait): doubling from
  // `first`, never above `most`.
  std::chrono::milliseconds pause(int round) const;
  // Whether a further pause of `next`, after `waited` without an answer,
  // stays within `limit`.
  bool may_wait(std::chrono::milliseconds waited, std::chrono::milliseconds next) const;
};

// Whole minutes of `limit`, rounded up (for the texts that name it).
long long wait_limit_minutes(std::chrono::milliseconds limit);

}  // namespace launcher::patcher
