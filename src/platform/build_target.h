#pragma once
// The system this program is built for, as a constant that shared code can
// branch on without a preprocessor test of its own.

namespace launcher::platform {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

}  // namespace launcher::platform
