/*
 * Prepares the process before GoogleTest starts, then runs the registered tests.
 */
#include <gtest/gtest.h>

#include "support/process_setup.h"

int main(int argc, char** argv) {
  launcher::test::prepare_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
