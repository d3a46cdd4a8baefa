#pragma once
// The text of a C library error number, and of the one just set.
#include <cerrno>
#include <string>

namespace launcher {

// Text of an errno value (strerror's text, thread-safe).
std::string errno_text(int error_number);

// Text of the current errno, or of `fallback` when a call failed without setting it.
std::string last_errno_text(int fallback = EIO);

}  // namespace launcher
