#pragma once
// The window loop's own events.
#include <cstdint>

namespace launcher::gui {

// Present: a later start of the launcher asks for the window (shown, raised,
// given the focus).
enum class WindowCommand : std::uint8_t { Tick, Exit, Minimize, StartDrag, ReloadPreview, PageLoaded, Present };

}  // namespace launcher::gui
