#pragma once
// Window commands from outside the window's process, such as a later start of
// the launcher asking for the window: posted from any thread, forwarded to
// the window's loop once it listens. Until then they are dropped (the window
// appears on its own when its page has loaded).
#include <functional>
#include <mutex>

#include "gui/window_command.h"

namespace launcher::gui {

class WindowRequests {
 public:
  void post(WindowCommand command) {
    std::lock_guard lock(mu_);
    if (forward_) forward_(command);
  }
  // The window's loop: `forward` posts into it and is safe from any thread;
  // an empty one stops forwarding.
  void listen(std::function<void(WindowCommand)> forward) {
    std::lock_guard lock(mu_);
    forward_ = std::move(forward);
  }

 private:
  std::mutex mu_;
  std::function<void(WindowCommand)> forward_;
};

}  // namespace launcher::gui
