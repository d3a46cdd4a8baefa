#pragma once
// An owned C stream, closed when it goes out of scope.
#include <cstdio>
#include <memory>

namespace launcher {

struct StdioFileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

}  // namespace launcher
