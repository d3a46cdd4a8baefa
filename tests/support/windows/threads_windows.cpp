#include <windows.h>

#include "support/threads.h"

namespace launcher::test {

long current_thread_id() { return static_cast<long>(GetCurrentThreadId()); }

// A thread's handle is signalled when it has ended; an id that no longer
// opens belongs to a thread that has ended.
bool wait_thread_gone(long id, std::chrono::milliseconds limit) {
  HANDLE h = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!h) return true;
  const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  CloseHandle(h);
  return r == WAIT_OBJECT_0;
}

}  // namespace launcher::test
