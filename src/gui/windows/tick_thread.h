#pragma once
// The window loop's 50 ms tick: an owned thread (core/owned_threads.h) that
// waits on a high-resolution waitable timer (a plain sleep where the system
// has none) and then calls `tick`, until the shutdown stops it.
#include <functional>

namespace launcher::gui::windows {

void start_tick_thread(std::function<void()> tick);

}  // namespace launcher::gui::windows
