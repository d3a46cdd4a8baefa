/*
 * Creates a named pipe that only its owner may open; an existing path gives false.
 */
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace launcher::test {

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace launcher::test
