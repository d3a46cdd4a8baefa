#include "core/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace launcher::crash {
namespace {

using test::slurp;

TEST(Crash, ThreadBodyThatThrowsWritesPanicFileAndOnlyThatTaskEnds) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  const std::string place = here();
  bool completed = true;
  int after_failure = 0;
  testing::internal::CaptureStderr();
  std::thread worker([&] {
    completed = run_guarded(place, [&] {
      throw std::runtime_error("инвариант нарушен");
      after_failure = 1;
    });
  });
  worker.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_EQ(after_failure, 0);
  const std::string panic = slurp(dir.path() / "panic.txt");
  EXPECT_EQ(panic, place + ": инвариант нарушен");
  EXPECT_NE(panic.find("crash_test.cpp:"), std::string::npos);
  EXPECT_NE(err.find("ПАНИКА ПОТОКА: " + panic), std::string::npos) << err;
  // The process goes on: another body runs normally and leaves the file alone.
  int ran = 0;
  EXPECT_TRUE(run_guarded(here(), [&] { ran = 1; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(slurp(dir.path() / "panic.txt"), panic);
}

TEST(Crash, NonStandardExceptionsAndReplacement) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run_guarded("a.cpp:1:2", [] { throw 42; }));
  EXPECT_EQ(slurp("panic.txt"), "a.cpp:1:2: неизвестное исключение");
  EXPECT_FALSE(run_guarded("b.cpp:3:4", [] { throw std::logic_error("second"); }));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp("panic.txt"), "b.cpp:3:4: second");
}

TEST(Crash, FatalErrorFileHoldsExactlyTheText) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  const std::string text = "Некорректный TOML предпросмотра (p.toml): ошибка\nвторая строка";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  write_fatal_error(text);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp("fatal_error.txt"), text);
  EXPECT_NE(err.find("КРИТИЧЕСКАЯ ОШИБКА: " + text), std::string::npos) << err;
  EXPECT_NE(out.find("Выход."), std::string::npos) << out;
  EXPECT_EQ(err.find("Выход."), std::string::npos);
}

TEST(Crash, UnwritableFolderIsSkippedSilently) {
  test::TempDir dir;
  const auto folder = dir.path() / "no-such-folder";
  test::ScopedCwd cwd(dir.path());
  std::filesystem::create_directories(folder);
  test::ScopedCwd inner(folder);
  std::filesystem::remove(folder);  // the working directory is gone
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  write_fatal_error("x");
  EXPECT_FALSE(run_guarded("p", [] { throw std::runtime_error("y"); }));
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ПАНИКА ПОТОКА: p: y"), std::string::npos);
}

// Starts `body` in a child process whose working directory is `dir` with
// the crash hook installed, its standard error stream in "stderr.txt" there.
template <class F>
pid_t start_child(const std::filesystem::path& dir, F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    install_crash_hook();
    body();
    ::_exit(91);
  }
  return pid;
}

// The wait status of the child. One that has not ended within 20 s fails
// the test and is killed (so its status says SIGKILL).
int wait_child(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the child did not end within 20 s";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

template <class F>
int run_child(const std::filesystem::path& dir, F body) {
  return wait_child(start_child(dir, body));
}

// How many panic lines the child wrote to its standard error stream.
std::size_t panic_lines(const std::filesystem::path& dir) {
  const std::string err = slurp(dir / "stderr.txt");
  std::size_t n = 0;
  for (std::size_t at = err.find("ПАНИКА ПОТОКА: "); at != std::string::npos; at = err.find("ПАНИКА ПОТОКА: ", at + 1))
    ++n;
  return n;
}

TEST(Crash, FatalSignalsWritePanicFileInTheWorkingDirectory) {
  const std::vector<std::pair<int, std::string>> cases = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
  };
  for (const auto& [sig, name] : cases) {
    test::TempDir dir;
    const int status = run_child(dir.path(), [sig = sig] { ::raise(sig); });
    ASSERT_TRUE(WIFSIGNALED(status)) << name << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig) << name;
    const std::string panic = slurp(dir.path() / "panic.txt");
    EXPECT_TRUE(panic.starts_with("фатальный сигнал " + name)) << panic;
    EXPECT_FALSE(panic.ends_with("\n"));
    EXPECT_EQ(panic_lines(dir.path()), 1u) << name;
  }
}

// A store to an unmapped low address: a real fault, not a checked one.
__attribute__((noinline, no_sanitize("undefined", "address"))) void store_to_unmapped_page() {
  volatile int* volatile p = reinterpret_cast<int*>(std::uintptr_t{16});
  *p = 1;
}

TEST(Crash, RealInvalidStoreIsRecorded) {
  test::TempDir dir;
  const int status = run_child(dir.path(), [] { store_to_unmapped_page(); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(slurp(dir.path() / "panic.txt"), "фатальный сигнал SIGSEGV (нарушение доступа к памяти), адрес 0x10");
}

// A handler put in front of the crash hook's, as WebKit's JavaScript engine
// does with its own: it keeps the hook's as the previous action and calls it
// for every fault that is not its own, with the signal still blocked, then
// returns.
struct sigaction g_previous[NSIG];

void chaining_handler(int sig, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[sig];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
}

void put_handler_in_front(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = chaining_handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, &g_previous[sig]);
}

// A real fault of the kind `sig` names; returns the address it touches
// (the caller writes it down before calling `touch`).
struct RealFault {
  volatile char* address = nullptr;
  explicit RealFault(int sig) {
    if (sig == SIGSEGV) {
      address = reinterpret_cast<volatile char*>(std::uintptr_t{16});
    } else {
      // A mapping of an empty file: reading it is a bus error.
      const int fd = ::open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
      void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) ::_exit(92);
      address = static_cast<volatile char*>(p);
    }
  }
};

__attribute__((noinline, no_sanitize("undefined", "address"))) void touch(volatile char* p) { *p = 1; }

std::string hex(std::uintptr_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

// Two threads that touch the same bad address at the same moment.
void two_threads_touch(volatile char* p) {
  std::atomic<int> ready{0};
  auto body = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) {}
    touch(p);
  };
  std::thread a(body);
  std::thread b(body);
  a.join();
  b.join();
}

// However the fatal signal arrives, and whether or not another handler sits
// in front of the hook's and calls it: one panic record, then the process
// ends by that signal.
TEST(Crash, FatalSignalEndsTheProcessAfterOneRecordEvenBehindAnotherHandler) {
  enum class How {
    RaisedOnMainThread,
    RaisedOnOtherThread,
    SentByAnotherProcess,
    FaultOnMainThread,
    FaultOnOtherThread,
    FaultOnTwoThreads
  };
  const std::vector<std::pair<How, const char*>> hows = {
      {How::RaisedOnMainThread, "raised on the main thread"},
      {How::RaisedOnOtherThread, "raised on another thread"},
      {How::SentByAnotherProcess, "sent by another process"},
      {How::FaultOnMainThread, "real fault on the main thread"},
      {How::FaultOnOtherThread, "real fault on another thread"},
      {How::FaultOnTwoThreads, "real faults on two threads at once"},
  };
  const std::vector<std::pair<int, std::string>> signals = {
      {SIGSEGV, "фатальный сигнал SIGSEGV (нарушение доступа к памяти)"},
      {SIGBUS, "фатальный сигнал SIGBUS (ошибка шины)"},
  };
  for (const bool behind : {false, true}) {
    for (const auto& [sig, record] : signals) {
      for (const auto& [how, how_name] : hows) {
        const std::string name = std::string(how_name) + (behind ? ", behind another handler: " : ": ") + record;
        test::TempDir dir;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = start_child(dir.path(), [&, sig = sig, how = how] {
          ::close(ready[0]);
          if (behind) put_handler_in_front(sig);
          switch (how) {
            case How::RaisedOnMainThread: ::raise(sig); break;
            case How::RaisedOnOtherThread: std::thread([sig] { ::raise(sig); }).join(); break;
            case How::SentByAnotherProcess:
              if (::write(ready[1], "r", 1) != 1) ::_exit(93);
              for (;;) ::pause();
            case How::FaultOnMainThread:
            case How::FaultOnOtherThread:
            case How::FaultOnTwoThreads: {
              const RealFault fault(sig);
              std::ofstream("address.txt") << hex(reinterpret_cast<std::uintptr_t>(fault.address));
              if (how == How::FaultOnMainThread) touch(fault.address);
              if (how == How::FaultOnOtherThread) std::thread([&] { touch(fault.address); }).join();
              if (how == How::FaultOnTwoThreads) two_threads_touch(fault.address);
              break;
            }
          }
        });
        ::close(ready[1]);
        if (how == How::SentByAnotherProcess) {
          char c = 0;
          if (::read(ready[0], &c, 1) == 1) ::kill(pid, sig);  // 0 bytes: the child ended before
        }
        ::close(ready[0]);
        const int status = wait_child(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << name << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), sig) << name;
        std::string want = record;
        if (how == How::SentByAnotherProcess) want += ", отправлен процессом " + std::to_string(::getpid());
        if (how >= How::FaultOnMainThread) want += ", адрес " + slurp(dir.path() / "address.txt");
        EXPECT_EQ(slurp(dir.path() / "panic.txt"), want) << name;
        EXPECT_EQ(panic_lines(dir.path()), 1u) << name << ": " << slurp(dir.path() / "stderr.txt").substr(0, 400);
      }
    }
  }
}

TEST(Crash, UncaughtExceptionReachingTerminateIsRecordedOnce) {
  test::TempDir dir;
  const int status =
      run_child(dir.path(), [] { std::thread([] { throw std::runtime_error("потерянное исключение"); }).join(); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // The terminate handler's record is not overwritten by the abort that follows.
  EXPECT_EQ(slurp(dir.path() / "panic.txt"), "std::terminate: потерянное исключение");
}

// Recursion deep enough to overflow any thread's stack, which the compiler
// can neither turn into a loop nor prove endless.
__attribute__((noinline)) int overflow_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

// A stack overflow on a worker thread that starts with ThreadSignalStack
// still reaches the handler; without it the thread has no stack to run it on.
TEST(Crash, StackOverflowOnAGuardedWorkerThreadIsRecorded) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer gives every thread a signal stack of its own, so only
  // the guarded case says anything there.
  const std::vector<bool> cases = {true};
#else
  const std::vector<bool> cases = {true, false};
#endif
  for (const bool guarded : cases) {
    test::TempDir dir;
    const int status = run_child(dir.path(), [guarded] {
      std::thread([guarded] {
        std::optional<ThreadSignalStack> signal_stack;
        if (guarded) signal_stack.emplace();
        (void)overflow_stack(0);
      }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << guarded;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << guarded;
    if (guarded) {
      EXPECT_TRUE(slurp(dir.path() / "panic.txt").starts_with("фатальный сигнал SIGSEGV")) << guarded;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "panic.txt"));
    }
  }
}

}  // namespace
}  // namespace launcher::crash
