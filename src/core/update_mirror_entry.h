#pragma once
// A named update mirror the player can choose.
#include <string>

namespace launcher {

struct UpdateMirrorEntry {
  std::string name;
  std::string url;
  bool operator==(const UpdateMirrorEntry&) const = default;
};

}  // namespace launcher
