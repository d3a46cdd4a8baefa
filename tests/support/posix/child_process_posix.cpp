// Background programs of the tests on POSIX: posix_spawnp, SIGTERM, waitpid.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/test_server.h"

extern char** environ;

namespace launcher::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end in a null pointer. The other pointers refer to argv's strings,
  // which outlive the spawn call.
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) handle_ = pid;
}

ChildProcess::~ChildProcess() {
  if (handle_ > 0) {
    // The guard above matters because kill() with 0 or a negative pid addresses process groups.
    const auto pid = static_cast<pid_t>(handle_);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace launcher::test
