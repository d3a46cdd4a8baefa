/*
 * Runs a program as a child process and reports how it ended. The pid from start_program goes to
 * wait_for, which polls until the child ends or the deadline passes, reaps it and reads the log
 * back; exit_code then interprets the stored status.
 */
#include "support/posix/admin_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace launcher::test {

// A sanitizer reserves terabytes of address space for its shadow memory at
// start: under an address-space limit its child would not even start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& log) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into argv, which must not change any more. The array is built before the
  // fork because allocating in the child could deadlock if another thread held the heap lock.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The descriptor itself closes on exec, while its copies on 1 and 2 stay open for the program.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  if (!kSanitized) {
    const rlimit as{4ull << 30, 4ull << 30};
    ::setrlimit(RLIMIT_AS, &as);
  }
  ::execve(program.c_str(), raw.data(), environ);
  ::_exit(127);
}

Finished wait_for(pid_t pid, std::chrono::steady_clock::duration deadline, const std::filesystem::path& log) {
  Finished f;
  const auto until = std::chrono::steady_clock::now() + deadline;
  rusage usage{};
  for (;;) {
    const pid_t got = ::wait4(pid, &f.status, WNOHANG, &usage);
    if (got == pid) {
      f.ended = true;
      break;
    }
    if (got < 0 || std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &f.status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.max_rss_kib = usage.ru_maxrss;
  f.output = slurp(log);
  return f;
}

// A program that could not be executed shows up as 127, the child's own exit status after a failed
// execve.
int exit_code(const Finished& f) { return f.ended && WIFEXITED(f.status) ? WEXITSTATUS(f.status) : -1; }

pid_t dead_pid() {
  // Reaping the child is what frees its id; until then it would remain as a zombie. The system may
  // reuse the id later.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace launcher::test
