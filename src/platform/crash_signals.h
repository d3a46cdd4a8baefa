#pragma once
// Fatal-signal handling for the crash hook.
#include <string_view>

namespace launcher::platform {

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT: write a line naming the
// signal (and the faulting address) to the standard error stream and to the
// file `panic_file` in the current folder, using async-signal-safe calls
// only, then let the signal take its default course.
void install_fatal_signal_handlers(std::string_view panic_file);

// Ends the process with SIGABRT without running the handler above (used
// after a failure has already been recorded).
[[noreturn]] void abort_without_hook();

}  // namespace launcher::platform
