// Fatal failures on Windows: an unhandled structured exception (access
// violation, stack overflow, ...) or SIGABRT writes the panic line, with no
// allocation, then the process ends with the status it would have had.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/crash_signals.h"
#include "platform/panic_line.h"

namespace launcher::platform {
namespace {

wchar_t g_panic_file[260] = L"panic.txt";

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    default: return "EXCEPTION";
  }
}

// The file first: the standard error stream may be a pipe nobody reads.
void write_line(const PanicLine& line) {
  static const char kPrefix[] = "ПАНИКА ПОТОКА: ";
  DWORD n = 0;
  HANDLE f = CreateFileW(g_panic_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    WriteFile(f, line.buf, static_cast<DWORD>(line.len), &n, nullptr);
    CloseHandle(f);
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) {
    WriteFile(err, kPrefix, sizeof kPrefix - 1, &n, nullptr);
    WriteFile(err, line.buf, static_cast<DWORD>(line.len), &n, nullptr);
    WriteFile(err, "\n", 1, &n, nullptr);
  }
}

// The thread that is writing the panic record, 0 while none is. A filter
// set over this one may call it and then resume the faulting code, which
// faults again: whatever the chain, the first entry writes one record and
// ends the process.
std::atomic<DWORD> g_crashing_thread{0};

// Claims the record for this thread. On a second entry it does not return:
// the same thread ends the process at once, another thread gives the first
// time to finish and then ends it.
void claim_record_or_end(UINT status) {
  const DWORD self = GetCurrentThreadId();
  DWORD first = 0;
  if (g_crashing_thread.compare_exchange_strong(first, self)) return;
  if (first != self) Sleep(2000);
  TerminateProcess(GetCurrentProcess(), status);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  claim_record_or_end(code);
  PanicLine line;
  line.add("фатальное исключение ");
  line.add(exception_name(code));
  if (code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2) {
    line.add(", адрес ");
    line.add_hex(static_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionInformation[1]));
  } else if (info && info->ExceptionRecord) {
    line.add(", адрес ");
    line.add_hex(reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress));
  }
  write_line(line);
  // The exit status the system gives a process ended by this exception.
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
  claim_record_or_end(3);
  PanicLine line;
  line.add("фатальный сигнал SIGABRT");
  write_line(line);
  std::signal(SIGABRT, SIG_DFL);
  std::_Exit(3);  // the exit status of abort() on Windows
}

}  // namespace

void install_fatal_signal_handlers(std::string_view panic_file) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, panic_file.data(), static_cast<int>(panic_file.size()), g_panic_file,
                                    static_cast<int>(std::size(g_panic_file) - 1));
  g_panic_file[n > 0 ? n : 0] = L'\0';
  // Room on the faulting thread's stack for the handler after an overflow.
  ULONG guarantee = 32 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(on_unhandled_exception);
  std::signal(SIGABRT, on_abort);
  // No error dialog box: the process ends and the file tells what happened.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void* add_thread_signal_stack() {
  // The stack guarantee stands in for an alternate signal stack.
  ULONG guarantee = 32 * 1024;
  SetThreadStackGuarantee(&guarantee);
  return nullptr;
}

void remove_thread_signal_stack(void*) {}

// Windows has no SIGPIPE: a write to a closed pipe or socket fails with an error.
void ignore_broken_pipe() {}

void abort_without_hook() {
  std::signal(SIGABRT, SIG_DFL);
  SetUnhandledExceptionFilter(nullptr);
  std::abort();
}

}  // namespace launcher::platform
