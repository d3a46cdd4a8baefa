#pragma once
// Crash files in the working directory: "panic.txt" for an internal failure
// on any thread, "fatal_error.txt" for a start-up that could not complete.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace launcher::crash {

// "file:line:column" of the caller, for `run_guarded`.
std::string here(std::source_location loc = std::source_location::current());

// Replaces the default handling of internal failures for the whole process:
// an exception that reaches std::terminate and the fatal signals SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT write "panic.txt" first (from a signal,
// with async-signal-safe calls only); the process then ends as it would have.
void install_crash_hook();

// Runs one task or thread body. An exception that escapes it is an internal
// failure: it is logged at Error as "ПАНИКА ПОТОКА: {}", its description
// (the place and the message) is written to "panic.txt", and only this body
// ends. Returns false in that case.
bool run_guarded(std::string_view place, const std::function<void()>& body);

// The same record for a failure described by the caller.
void report_panic(std::string_view place, std::string_view message);

// Gives the thread that creates it an alternate signal stack of its own for
// as long as it lives, so that a stack overflow on that thread still writes
// "panic.txt". Every thread body starts with one:
//   std::thread([] { const crash::ThreadSignalStack signal_stack; ... });
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* stack_;
};

// The fatal path of the program entry: logs "КРИТИЧЕСКАЯ ОШИБКА: {}",
// writes exactly `text` to "fatal_error.txt" and logs "Выход.".
void write_fatal_error(std::string_view text);

}  // namespace launcher::crash
