// Fatal signals on Linux: a handler that only uses async-signal-safe calls.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/crash_signals.h"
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

// A failed write ends the attempt silently, as the handler has nowhere left to report it. Only an
// interrupted write is repeated; a result of 0 also stops, so the loop cannot spin.
void write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  PanicLine line;
  line.add("фатальный сигнал ");
  line.add(signal_name(sig));
  // SIGABRT normally comes from abort() and not from a memory access, so there is no faulting
  // address to show.
  if (info && sig != SIGABRT) {
    line.add(", адрес ");
    line.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  // sizeof counts bytes, including the closing zero, hence the - 1. The prefix goes to standard
  // error only, not to the file.
  static const char kPrefix[] = "ПАНИКА ПОТОКА: ";
  write_all(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  write_all(STDERR_FILENO, line.buf, line.len);
  write_all(STDERR_FILENO, "\n", 1);
  const int fd = ::open(g_panic_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_all(fd, line.buf, line.len);
    ::close(fd);
  }
  errno = saved_errno;
  // SA_RESETHAND restored the default action: raise it again so that the
  // process ends the way the signal means (core dump, exit status).
  ::raise(sig);
}

}  // namespace

void install_fatal_signal_handlers(std::string_view panic_file) {
  // Keeps one byte for the closing zero: a name of 300 bytes is cut to 255.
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
  // SA_RESETHAND and SA_NODEFER work together: the raise at the end of the handler meets the
  // default action and an unblocked signal. A repeat of the same signal inside the handler also
  // ends the process instead of looping.
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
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
