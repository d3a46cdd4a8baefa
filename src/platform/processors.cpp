// The processor count is the standard library's on every platform.
#include <thread>

#include "platform/platform.h"

namespace launcher::platform {

unsigned reported_processor_count() { return std::thread::hardware_concurrency(); }

unsigned hardware_concurrency() {
  const unsigned n = reported_processor_count();
  return n == 0 ? 1 : n;
}

}  // namespace launcher::platform
