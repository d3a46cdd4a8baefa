#pragma once
// One self-update at a time, and the player's cancel of it. The window asks
// for the cancel; the running self-update notices it within a poll interval.
#include <atomic>

namespace launcher {

class SelfUpdateControl {
 public:
  // Claims the one slot; false while another self-update runs. Clears an
  // earlier cancel request.
  bool begin();
  void end();
  // Asks the running self-update to stop; nothing happens when none runs.
  void request_cancel();
  bool cancel_requested() const;
  bool running() const;

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
};

// The process's one control (the window's cancel reaches it).
SelfUpdateControl& self_update_control();

}  // namespace launcher
