/*
 * Forks the test process and uses two pipes: one carries a single readiness byte back to the
 * constructor, the other stays open for whatever the body writes later. The destructor kills and
 * reaps the child before closing that pipe.
 */
#include "support/posix/forked_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher::test {

namespace {
std::optional<char> read_byte(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && ::read(fd, &c, 1) == 1) return c;
  return std::nullopt;
}
}  // namespace

ForkedChild::ForkedChild(const std::function<bool(int out_fd)>& body) {
  int ready[2], out[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(out) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(out[0]);
    const char c = body(out[1]) ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    // The child must never return from here, or it would carry on running the tests as a second
    // copy.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  ::close(out[1]);
  from_child_ = out[0];
  // With the parent's writing end closed, a child that dies early gives end of file, so this fails
  // at once instead of after 10 s.
  ready_ = read_byte(ready[0], std::chrono::seconds(10)) == '1';
  ::close(ready[0]);
}

ForkedChild::~ForkedChild() {
  kill();
  if (from_child_ >= 0) ::close(from_child_);
}

std::optional<char> ForkedChild::next_byte(std::chrono::milliseconds timeout) {
  return read_byte(from_child_, timeout);
}

void ForkedChild::kill() {
  // Makes a second call harmless, and keeps a failed fork's -1 from reaching the system call,
  // where it would address every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace launcher::test
