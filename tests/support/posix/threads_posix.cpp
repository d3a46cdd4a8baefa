/*
 * Names a thread by its kernel id and waits for its end by polling its /proc entry every 10 ms, up
 * to a limit.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/threads.h"

namespace launcher::test {

long current_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// A thread is listed under /proc/self/task until it has ended.
bool wait_thread_gone(long id, std::chrono::milliseconds limit) {
  const auto path = "/proc/self/task/" + std::to_string(id);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::filesystem::exists(path)) {
    // The path is tested before the clock, so a thread that is already gone gives true even with a
    // limit of zero.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace launcher::test
