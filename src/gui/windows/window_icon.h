#pragma once
// The window's icon made from PNG bytes (the built-in logo).
#include <windows.h>

#include <string_view>

namespace launcher::gui::windows {

// nullptr when the bytes are not a PNG the system can decode.
HICON icon_from_png(std::string_view png);

}  // namespace launcher::gui::windows
