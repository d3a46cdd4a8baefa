#pragma once
// A forked copy of the test process that runs `body` and then waits to be
// killed: a second process holding what `body` took (a lock, a listener)
// without a program of its own. `body` gets the writing end of a pipe whose
// reading end the test keeps, and returns whether it is ready.
#include <chrono>
#include <functional>
#include <optional>

namespace launcher::test {

class ForkedChild {
 public:
  // Returns once `body` has run in the child (or after 10 s).
  explicit ForkedChild(const std::function<bool(int out_fd)>& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool ready() const { return ready_; }
  // The next byte the child wrote to its pipe; nullopt when none came in time.
  std::optional<char> next_byte(std::chrono::milliseconds timeout);
  // SIGKILL, then waits for the end.
  void kill();

 private:
  int pid_ = -1;
  int from_child_ = -1;
  bool ready_ = false;
};

}  // namespace launcher::test
