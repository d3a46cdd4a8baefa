/*
 * Turns C library error numbers into text; an errno of zero selects the fallback.
 */
#include "core/errno_text.h"

#include <system_error>

namespace launcher {

std::string errno_text(int error_number) { return std::generic_category().message(error_number); }

std::string last_errno_text(int fallback) { return errno_text(errno ? errno : fallback); }

}  // namespace launcher
