#pragma once
// A value (or, for void, just the work) worked out on a thread of its own
// while its caller does something else. The work starts at construction;
// take() waits for it and hands over its value, or throws what the work threw.
// A task that is never taken (its caller returned early) is waited for when
// it goes.
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/crash.h"

namespace launcher {

template <class T>
class SideTask {
 public:
  explicit SideTask(std::move_only_function<T()> work)
      : thread_([this, work = std::move(work)]() mutable {
          const crash::ThreadSignalStack signal_stack;
          try {
            if constexpr (std::is_void_v<T>) {
              work();
              value_.emplace();
            } else {
              value_.emplace(work());
            }
          } catch (...) { failure_ = std::current_exception(); }
        }) {}
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Once only.
  T take() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }

 private:
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value_;
  std::exception_ptr failure_;
  std::jthread thread_;  // declared last: joined before the value goes
};

}  // namespace launcher
