#pragma once
// Small text helpers shared by the core modules.
#include <string>
#include <string_view>

namespace launcher::text {

// Removes white space (ASCII and the Unicode White_Space characters, UTF-8
// encoded) from both ends.
std::string_view trim(std::string_view s);
// The words of `s` (split at runs of the white space that `trim` removes)
// joined by single spaces.
std::string collapse_whitespace(std::string_view s);
// True when `s` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s);
// Turns ASCII capital letters into small ones; every other byte is kept.
std::string to_lower_ascii(std::string_view s);
// Folds letter case the way file names on Windows compare: capital letters of
// the Latin, Greek and Cyrillic blocks become small ones; every other
// character (and any invalid UTF-8 byte) is kept.
std::string fold_case(std::string_view s);
// Removes every trailing `c`.
std::string_view strip_trailing(std::string_view s, char c);
// Removes every leading `c`.
std::string_view strip_leading(std::string_view s, char c);
// Replaces every occurrence of `from` (non-empty) with `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace launcher::text
