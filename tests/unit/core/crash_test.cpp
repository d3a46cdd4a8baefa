#include "core/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `body` in a child process whose working directory is `dir` with the
// crash hook installed; returns the wait status.
template <class F>
int run_child(const std::filesystem::path& dir, F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
    install_crash_hook();
    body();
    ::_exit(91);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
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

TEST(Crash, UncaughtExceptionReachingTerminateIsRecordedOnce) {
  test::TempDir dir;
  const int status = run_child(dir.path(), [] {
    std::thread([] { throw std::runtime_error("потерянное исключение"); }).join();
  });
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
