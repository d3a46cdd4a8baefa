#pragma once
// The kernel's text for the link /proc/self/exe names the executable file;
// when that file was replaced or removed it appends " (deleted)".
#include <string>
#include <string_view>

namespace launcher::platform::linux_detail {

inline std::string executable_from_proc_link(std::string_view link) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link.ends_with(kDeleted)) link.remove_suffix(kDeleted.size());
  return std::string(link);
}

}  // namespace launcher::platform::linux_detail
