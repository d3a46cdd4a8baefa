#pragma once
// UTF-8 <-> UTF-16 for the wide Windows API, and the system's error texts.
#include <windows.h>

#include <string>
#include <string_view>

namespace launcher::platform::windows_detail {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// The system's text for a Win32 error code, as UTF-8, without the line end.
std::string error_text(DWORD code);

}  // namespace launcher::platform::windows_detail
