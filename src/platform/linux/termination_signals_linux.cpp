// SIGTERM and SIGINT: the handler sets a flag and wakes a watchdog thread
// through a pipe (both async-signal-safe); the watchdog ends the process when
// the grace time has passed. A second signal ends it from the handler itself.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/owned_threads.h"
#include "platform/linux/fd.h"
#include "platform/termination_signals.h"

namespace launcher::platform {
namespace {

std::atomic<int> g_signal{0};
int g_wake[2] = {-1, -1};
char g_note[256] = {};
std::size_t g_note_len = 0;

[[noreturn]] void end_now(int sig) {
  linux_detail::write_all_signal_safe(STDOUT_FILENO, g_note, g_note_len);
  ::_exit(128 + sig);
}

void on_termination(int sig) {
  const int saved_errno = errno;
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) end_now(sig);
  const char byte = 1;
  (void)::write(g_wake[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void watch_termination_requests(std::chrono::milliseconds grace, std::string_view note) {
  g_note_len = std::min(note.size(), sizeof g_note - 1);
  std::memcpy(g_note, note.data(), g_note_len);
  if (g_note_len > 0 && g_note[g_note_len - 1] != '\n') g_note[g_note_len++] = '\n';
  if (::pipe2(g_wake, O_CLOEXEC) != 0) return;
  owned_threads::start("termination watchdog", [grace](std::stop_token stop) {
    // The shutdown (a process ending in order, with or without a signal)
    // wakes the watchdog too, and then it just ends.
    const std::stop_callback wake(stop, [] {
      const char byte = 0;
      (void)::write(g_wake[1], &byte, 1);
    });
    char byte = 0;
    while (::read(g_wake[0], &byte, 1) < 0 && errno == EINTR) {}
    std::mutex mu;
    std::condition_variable_any grace_over;
    std::unique_lock lock(mu);
    if (grace_over.wait_for(lock, stop, grace, [] { return false; }) || stop.stop_requested()) return;
    end_now(g_signal.load());
  });
  struct sigaction sa {};
  sa.sa_handler = on_termination;
  sigemptyset(&sa.sa_mask);
  // Blocking calls in progress go on; the flag is seen at the next check.
  sa.sa_flags = SA_RESTART;
  (void)::sigaction(SIGTERM, &sa, nullptr);
  (void)::sigaction(SIGINT, &sa, nullptr);
}

bool termination_requested() { return g_signal.load() != 0; }

}  // namespace launcher::platform
