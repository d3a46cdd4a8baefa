/*
 * Ignores SIGPIPE for the whole process, so a write to a closed connection fails with an error
 * code instead.
 */
#include <csignal>

#include "support/process_setup.h"

namespace launcher::test {

void prepare_test_process() { std::signal(SIGPIPE, SIG_IGN); }

bool under_wine() { return false; }

}  // namespace launcher::test
