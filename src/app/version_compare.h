#pragma once
// Comparison of dotted launcher version texts ("1.0.18").
#include <cstddef>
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

// The longest part and the most parts a published version may have.
inline constexpr std::size_t kMaxVersionPartDigits = 9;
inline constexpr std::size_t kMaxVersionParts = 8;

// True for a version that the comparison orders as it reads: 1 to
// kMaxVersionParts parts separated by single dots, each part 1 to
// kMaxVersionPartDigits decimal digits without a leading zero ("0" itself is
// fine). Anything else ("v1.0", "1.0-hotfix", "1.0 beta", "01.2", a 20-digit
// part) is read as 0 in some place, so it would never be offered as newer, or
// would compare equal to a different text.
bool is_orderable_version(std::string_view version);

}  // namespace launcher
