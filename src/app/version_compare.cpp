#include "app/version_compare.h"

#include <algorithm>
#include <limits>

namespace launcher {
namespace {

std::uint64_t part_value(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: at 1844674407370955161 a further digit 5 still fits,
    // while 6 gives 0.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = version.find('.');
    parts.push_back(part_value(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = version_parts(candidate);
  const auto b = version_parts(current);
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    // Numeric, not textual: 1.0.18 beats 1.0.9, and 1.0 equals 1.0.0.
    if (x != y) return x > y;
  }
  return false;
}

bool is_orderable_version(std::string_view version) {
  std::size_t parts = 0;
  for (;;) {
    const auto dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    if (part.empty() || part.size() > kMaxVersionPartDigits || ++parts > kMaxVersionParts) return false;
    if (part.size() > 1 && part.front() == '0') return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    version.remove_prefix(dot + 1);
  }
}

}  // namespace launcher
