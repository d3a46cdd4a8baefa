/*
 * Creates nothing and reports false for every path given.
 */
#include "support/temp_dir.h"

namespace launcher::test {

bool make_fifo(const std::filesystem::path&) { return false; }

}  // namespace launcher::test
