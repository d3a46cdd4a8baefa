#include "core/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace launcher::log {
namespace {

// Standard output and error are a pipe whose reader has gone, as with
// "launcher | true": every record is dropped and the program goes on.
TEST(Log, AClosedOutputPipeDropsRecordsWithoutEndingTheProcess) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The test runner ignores SIGPIPE itself; the child starts as a program would.
    ::signal(SIGPIPE, SIG_DFL);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(90);
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    install();
    for (int i = 0; i < 3; ++i) {
      get(kMain)->info("строка {}", i);
      get(kMain)->error("ошибка {}", i);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace launcher::log
