#include "gui/windows/tick_thread.h"

#include <windows.h>

#include "core/owned_threads.h"

namespace launcher::gui::windows {
namespace {

// Not in mingw-w64's headers; Windows 10 1803 and later.
constexpr DWORD kHighResolutionTimer = 0x2;
constexpr LONGLONG kTick100ns = 50 * 10'000;

// One 50 ms wait on a new one-shot timer; false when a step failed.
bool wait_one_tick() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
  if (!timer) return false;
  LARGE_INTEGER due;
  due.QuadPart = -kTick100ns;  // relative
  const bool ok = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                  WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(timer);
  return ok;
}

}  // namespace

void start_tick_thread(std::function<void()> tick) {
  owned_threads::start("tick", [tick = std::move(tick)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (!wait_one_tick()) Sleep(50);
      if (!stop.stop_requested()) tick();
    }
  });
}

}  // namespace launcher::gui::windows
