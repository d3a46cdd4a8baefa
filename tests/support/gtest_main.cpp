#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/owned_threads.h"
#include "support/process_setup.h"

int main(int argc, char** argv) {
  launcher::test::prepare_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Like the programs, the tests end by stopping and joining the threads the
  // code under test left running.
  if (const auto left = launcher::owned_threads::stop_all(std::chrono::seconds(20)); left > 0) {
    std::fprintf(stderr, "%zu owned threads did not stop at the end\n", left);
    return 1;
  }
  return status;
}
