// Fatal signals on Linux: a handler that only uses async-signal-safe calls.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/crash_signals.h"
#include "platform/linux/fd.h"
#include "platform/panic_line.h"

namespace launcher::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Static storage filled in advance, because the handler must not allocate memory.
char g_panic_file[256] = "panic.txt";
// Serves the thread that installs the handlers; alternate stacks are per thread, so others use
// add_thread_signal_stack.
alignas(16) char g_alt_stack[64 * 1024];

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (нарушение доступа к памяти)";
    case SIGBUS: return "SIGBUS (ошибка шины)";
    case SIGFPE: return "SIGFPE (арифметическая ошибка)";
    case SIGILL: return "SIGILL (недопустимая инструкция)";
    case SIGABRT: return "SIGABRT (аварийное завершение)";
    default: return "неизвестный сигнал";
  }
}

using linux_detail::write_all_signal_safe;

// The thread that is writing the panic record, 0 while none is. Other
// libraries (WebKit's JavaScript engine among them) put their own handler in
// front of this one and call it for faults that are not theirs; whatever the
// chain looks like, the first entry writes one record and ends the process.
std::atomic<pid_t> g_crashing_thread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Replaces the panic file without following a link and without waiting for
// a reader of a FIFO; a link at that name is removed and the file made anew.
void write_panic_file(const PanicLine& line) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(g_panic_file, kFlags, 0644);
  if (fd < 0 && errno == ELOOP && ::unlink(g_panic_file) == 0) fd = ::open(g_panic_file, kFlags | O_EXCL, 0644);
  if (fd < 0) return;
  write_all_signal_safe(fd, line.buf, line.len);
  ::close(fd);
}

// Ends the process by `sig` with its default action (exit status, core
// dump), whichever handler is installed now and whatever the thread blocks.
[[noreturn]] void end_by_signal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(sig);
  ::_exit(128 + sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const pid_t self = ::gettid();
  pid_t first = 0;
  if (!g_crashing_thread.compare_exchange_strong(first, self)) {
    // This thread again (a fault inside the handler, or a handler in front of
    // this one that raised the signal anew): the record is written or cannot be.
    if (first == self) ::_exit(128 + sig);
    // Another thread is writing the record and then ends the process; give it
    // time, but do not wait for ever on a thread that cannot finish.
    for (int i = 0; i < 200; ++i) {
      const timespec tick{0, 10'000'000};
      (void)::nanosleep(&tick, nullptr);
    }
    ::_exit(128 + sig);
  }
  PanicLine line;
  line.add("фатальный сигнал ");
  line.add(signal_name(sig));
  if (info && info->si_code > 0) {
    // Raised by the kernel for this thread's own fault: where it happened.
    line.add(", адрес ");
    line.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  } else if (info && info->si_pid != ::getpid()) {
    // Sent by another process (kill): its address field means nothing.
    line.add(", отправлен процессом ");
    line.add_dec(static_cast<std::uintmax_t>(info->si_pid));
  }
  write_panic_file(line);
  // The standard error stream may be a pipe nobody reads: never wait on it.
  const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0) (void)::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  static const char kPrefix[] = "ПАНИКА ПОТОКА: ";
  write_all_signal_safe(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  write_all_signal_safe(STDERR_FILENO, line.buf, line.len);
  write_all_signal_safe(STDERR_FILENO, "\n", 1);
  end_by_signal(sig);
}

}  // namespace

void install_fatal_signal_handlers(std::string_view panic_file) {
  const std::size_t n = std::min(panic_file.size(), sizeof g_panic_file - 1);
  std::memcpy(g_panic_file, panic_file.data(), n);
  g_panic_file[n] = '\0';
  // A separate stack lets the handler run after a stack overflow on this thread.
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  (void)::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  // No SA_RESETHAND: a second thread that faults while the first writes the
  // record must wait for it rather than end the process at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) (void)::sigaction(sig, &sa, nullptr);
}

void* add_thread_signal_stack() {
  stack_t current{};
  // A null first argument only queries. SS_DISABLE means that this thread has no alternate stack
  // yet.
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return nullptr;
  constexpr std::size_t kSize = 64 * 1024;
  void* memory = std::malloc(kSize);
  if (!memory) return nullptr;
  stack_t ss{};
  ss.ss_sp = memory;
  ss.ss_size = kSize;
  if (::sigaltstack(&ss, nullptr) != 0) {
    std::free(memory);
    return nullptr;
  }
  return memory;
}

// Must run on the thread that added the stack, since sigaltstack acts on its caller. The stack is
// switched off before its memory is freed, so no signal can land on freed memory.
void remove_thread_signal_stack(void* handle) {
  if (!handle) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  (void)::sigaltstack(&off, nullptr);
  std::free(handle);
}

// An ignored signal stays ignored across exec, so programs started later inherit this unless they
// are given the default again.
void ignore_broken_pipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(SIGPIPE, &sa, nullptr);
}

// abort() raises SIGABRT; with the handler still in place, the panic file would be truncated and
// the earlier record lost.
void abort_without_hook() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(SIGABRT, &sa, nullptr);
  std::abort();
}

}  // namespace launcher::platform
