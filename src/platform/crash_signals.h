#pragma once
// Fatal-signal handling for the crash hook.
#include <string_view>

namespace launcher::platform {

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT: write a line naming the
// signal (and the faulting address) to the standard error stream and to the
// file `panic_file` in the current folder, using async-signal-safe calls
// only, then let the signal take its default course.
void install_fatal_signal_handlers(std::string_view panic_file);

// Gives the calling thread its own alternate signal stack, so that the
// handler above can still run after a stack overflow on it. Returns a handle
// for remove_thread_signal_stack (null when none could be set up, or when
// the thread already had one, which is then kept).
void* add_thread_signal_stack();
// Takes the calling thread's stack from add_thread_signal_stack back.
void remove_thread_signal_stack(void* handle);

// Makes a write to a pipe or socket whose reader has gone fail with an error
// instead of ending the process with SIGPIPE.
void ignore_broken_pipe();

// Ends the process with SIGABRT without running the handler above (used
// after a failure has already been recorded).
[[noreturn]] void abort_without_hook();

}  // namespace launcher::platform
