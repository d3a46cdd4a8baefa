#pragma once
// Comparison of dotted launcher version texts ("1.0.18").
#include <cstdint>
#include <string_view>
#include <vector>

namespace launcher {

// The numeric parts of a version text: split at every "."; a part that is an
// optional "+" followed only by decimal digits gives its value, anything else
// (letters, blanks, a lone sign, an empty part, a 64-bit overflow) gives 0.
std::vector<std::uint64_t> version_parts(std::string_view version);

// True when `candidate` is greater than `current`, comparing the parts
// position by position with missing positions counting as 0.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace launcher
