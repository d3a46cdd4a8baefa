#pragma once
// The window loop's own events.
#include <cstdint>

namespace launcher::gui {

enum class WindowCommand : std::uint8_t { Tick, Exit, Minimize, StartDrag, ReloadPreview, PageLoaded };

}  // namespace launcher::gui
