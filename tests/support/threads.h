#pragma once
// Threads as the system knows them, for tests that watch a thread the code
// under test starts and ends.
#include <chrono>

namespace launcher::test {

// The system's id of the calling thread.
long current_thread_id();

// Waits until the thread `id` has ended (at most `limit`); whether it has.
bool wait_thread_gone(long id, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace launcher::test
