#pragma once
// Reading JSON from outside the program with a bound on nesting. The parser
// itself copes with deep documents, but copying, comparing and serialising a
// parsed value recurse once per level, so a document nested a hundred
// thousand levels deep would overflow the stack far from where it was read.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher {

// Deeper than any real document of the launcher; shallow enough for every
// recursive operation on the value.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` lies deeper than `max_depth` levels
// (a top-level array is level 1). Brackets inside strings do not count. One
// pass over the bytes, no allocation; text that is not JSON may pass.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses any JSON value. The error is the parser's description, or
// "parse error: nesting deeper than N levels" for a document refused before
// parsing; it is always valid UTF-8 (invalid input bytes are not echoed).
std::expected<nlohmann::json, std::string> parse_json_bounded(std::string_view text,
                                                              std::size_t max_depth = kMaxJsonDepth);

}  // namespace launcher
