#pragma once
// When the end of an update is worth a desktop notification: the run was long
// enough for the player to turn to something else, and the window is not in
// front of them (minimised or without the focus).
#include <chrono>

namespace launcher::gui {

inline constexpr std::chrono::seconds kLongUpdate{20};

bool notify_on_completion(std::chrono::steady_clock::duration run_length, bool window_attended);

}  // namespace launcher::gui
