#pragma once
// Windows path syntax as pure text rules. Manifest paths and the paths of
// local update sources follow these rules on every platform.
#include <string>
#include <string_view>
#include <vector>

namespace launcher::winpath {

enum class PrefixKind {
  None,
  Disk,          // C:
  Unc,           // \\server\share
  DeviceNs,      // \\.\COM1
  Verbatim,      // \\?\name
  VerbatimDisk,  // \\?\C:
  VerbatimUnc,   // \\?\UNC\server\share
};

enum class ComponentKind { Prefix, Root, CurDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string text;
  bool operator==(const Component&) const = default;
};

// The kind of the prefix at the start of `path` and its length in bytes.
struct Prefix {
  PrefixKind kind = PrefixKind::None;
  std::size_t length = 0;
};
Prefix parse_prefix(std::string_view path);

// Splits `path` into its components: an optional prefix, an optional root,
// then "." / ".." / normal components. Both "/" and "\" separate; empty
// components (doubled separators) are dropped, and so is every "." that is
// not the first component of a relative path.
std::vector<Component> components(std::string_view path);

// True for a path that names one place regardless of the current folder and
// drive: a drive letter with a root (C:\x), a UNC or device path, or a
// verbatim path.
bool is_absolute(std::string_view path);

}  // namespace launcher::winpath
