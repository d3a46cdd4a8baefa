#pragma once
// Small text helpers of the network module.
#include <string>
#include <string_view>

#include "core/text.h"

namespace launcher::net {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

inline std::string ascii_lower(std::string_view s) { return text::to_lower_ascii(s); }

}  // namespace launcher::net
