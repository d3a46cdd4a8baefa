// Background programs of the tests on Windows: CreateProcessW, then
// TerminateProcess and a wait.
#include "support/test_server.h"

#include <windows.h>

#include "core/command_line.h"
#include "wide_text.h"

namespace launcher::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // CreateProcessW takes a single command line and may write into it, hence a mutable string and
  // not a literal or a temporary.
  std::wstring line = platform::windows_detail::widen(join_windows_command_line(argv));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // The thread handle is not needed; the process handle is kept for the destructor.
    CloseHandle(pi.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  }
}

ChildProcess::~ChildProcess() {
  if (handle_ != 0) {
    const auto process = reinterpret_cast<HANDLE>(handle_);
    TerminateProcess(process, 1);
    // TerminateProcess only starts the termination; the wait lasts until the process has ended.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
}

}  // namespace launcher::test
