#pragma once
// libsodium's one-time start, shared by every user of its functions.

namespace launcher::patcher {

// Starts libsodium on the first call; whether it is usable.
bool sodium_ready();

// As sodium_ready(), but throws std::runtime_error when libsodium cannot start.
void ensure_sodium();

}  // namespace launcher::patcher
