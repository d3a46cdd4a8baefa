#include <windows.h>

#include "support/process_setup.h"

namespace launcher::test {

// Inherited by the programs the tests start.
void prepare_test_process() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

// Wine tells itself by an export of its ntdll.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace launcher::test
