#pragma once
// A program of the build run as a real process by a test, with its output in
// a file and a deadline: whether it ended, how, and its peak memory.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

struct Finished {
  bool ended = false;  // false: still running at the deadline (then killed)
  int status = 0;      // the waitpid status
  long max_rss_kib = 0;
  std::string output;
};

// Starts `program` with `args`, its standard output and error appended to
// `log`. Its address space is limited to 4 GiB (except under
// AddressSanitizer, which reserves far more), so that a read without bound
// ends in an allocation failure rather than in the machine's memory.
pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log);

// Waits for `pid` until `deadline` has passed, and kills it then.
Finished wait_for(pid_t pid, std::chrono::steady_clock::duration deadline, const std::filesystem::path& log);

// The exit status of a process that ended by itself; -1 otherwise.
int exit_code(const Finished& f);

// A process id that no process has now (that of a child that has ended).
pid_t dead_pid();

}  // namespace launcher::test
