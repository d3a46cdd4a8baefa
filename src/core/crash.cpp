/*
 * Records internal failures and fatal start-up errors in the log and in small files in the working
 * directory. Exceptions arrive through run_guarded or the terminate handler and both end in
 * report_panic, while fatal signals go to platform handlers that get the same panic file name.
 */
#include "core/crash.h"

#include <exception>
#include <filesystem>
#include <typeinfo>

#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/crash_signals.h"

namespace launcher::crash {
namespace {

constexpr std::string_view kPanicFile = "panic.txt";
constexpr std::string_view kFatalFile = "fatal_error.txt";

// Rethrowing is how the exception behind the pointer is reached; its message is copied out before
// the handler ends. The pointer is null when std::terminate was called with no exception active.
std::string describe(const std::exception_ptr& e) {
  if (!e) return "нет исключения";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) { return ex.what(); } catch (...) {
    return "неизвестное исключение";
  }
}

void write_crash_file(std::string_view name, std::string_view text) {
  (void)platform::write_file_atomic(std::filesystem::path(name), text);  // a failure is skipped silently
}

[[noreturn]] void on_terminate() {
  report_panic("std::terminate", describe(std::current_exception()));
  // A terminate handler must not return.
  platform::abort_without_hook();
}

}  // namespace

// The default argument is evaluated at the call, so a wrapper around this function would report
// its own position.
std::string here(std::source_location loc) {
  return std::string(loc.file_name()) + ":" + std::to_string(loc.line()) + ":" + std::to_string(loc.column());
}

void report_panic(std::string_view place, std::string_view message) {
  const std::string description = std::string(place) + ": " + std::string(message);
  // A logging exception is swallowed so that the panic file is still written.
  try {
    log::get(log::kMain)->error("ПАНИКА ПОТОКА: {}", description);
  } catch (...) {
    // The log is best effort here.
  }
  write_crash_file(kPanicFile, description);
}

bool run_guarded(std::string_view place, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    report_panic(place, describe(std::current_exception()));
    return false;
  }
}

ThreadSignalStack::ThreadSignalStack() : stack_(platform::add_thread_signal_stack()) {}
ThreadSignalStack::~ThreadSignalStack() { platform::remove_thread_signal_stack(stack_); }

void install_crash_hook() {
  std::set_terminate(on_terminate);
  platform::install_fatal_signal_handlers(kPanicFile);
}

void write_fatal_error(std::string_view text) {
  log::get(log::kMain)->error("КРИТИЧЕСКАЯ ОШИБКА: {}", text);
  write_crash_file(kFatalFile, text);
  log::get(log::kMain)->info("Выход.");
}

}  // namespace launcher::crash
