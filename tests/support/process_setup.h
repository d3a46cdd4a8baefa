#pragma once
// What a test program sets up for itself before the tests run: on POSIX a
// closed connection must not kill it with SIGPIPE; on Windows a crashing
// child must not wait on an error dialog.

namespace launcher::test {

void prepare_test_process();

// Whether the test runs under Wine (never on Linux or Windows itself).
bool under_wine();

}  // namespace launcher::test
