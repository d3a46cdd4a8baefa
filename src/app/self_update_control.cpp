/*
 * Two atomic flags carry the state between threads without a lock: begin() claims the slot,
 * request_cancel() marks it, and end() must follow a successful begin() or later claims fail.
 */
#include "app/self_update_control.h"

namespace launcher {

bool SelfUpdateControl::begin() {
  bool expected = false;
  // The exchange tests and sets in one step, so of two threads calling at once just one gets true.
  if (!running_.compare_exchange_strong(expected, true)) return false;
  cancel_ = false;
  return true;
}

void SelfUpdateControl::end() {
  cancel_ = false;
  running_ = false;
}

void SelfUpdateControl::request_cancel() {
  if (running_) cancel_ = true;
}

bool SelfUpdateControl::cancel_requested() const { return cancel_; }

bool SelfUpdateControl::running() const { return running_; }

SelfUpdateControl& self_update_control() {
  static SelfUpdateControl control;
  return control;
}

}  // namespace launcher
