/*
 * Starts libsodium through a function-local static, so concurrent first callers share one attempt
 * and its result.
 */
#include "patcher/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace launcher::patcher {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void ensure_sodium() {
  if (!sodium_ready()) throw std::runtime_error("libsodium init failed");
}

}  // namespace launcher::patcher
