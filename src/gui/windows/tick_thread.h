#pragma once
// The window loop's 50 ms tick: a detached thread that waits on a
// high-resolution waitable timer (a plain sleep where the system has none)
// and then calls `tick`, for the life of the process.
#include <functional>

namespace launcher::gui::windows {

void start_tick_thread(std::function<void()> tick);

}  // namespace launcher::gui::windows
