#include <windows.h>

#include "support/process_setup.h"

namespace launcher::test {

// Inherited by the programs the tests start.
void prepare_test_process() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

}  // namespace launcher::test
