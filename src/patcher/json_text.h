#pragma once
// Pieces of JSON text written byte for byte as the JSON library's dump writes
// them, for the large files whose writers go without its document tree.
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::patcher {

// A string literal (UTF-8 kept as it is; quote, backslash and control
// characters escaped; broken UTF-8 as the library treats it).
void append_json_string(std::string& out, std::string_view text);
// The same, broken UTF-8 written as the library writes it with its
// replacing error handler (U+FFFD for each bad sequence) instead of throwing.
void append_json_string_replacing(std::string& out, std::string_view text);
// Whether `text` starts with what append_json_string_replacing writes for
// `value`; if so, that much is taken off its front. Nothing is built.
bool take_json_string_replacing(std::string_view& text, std::string_view value);
// An unsigned number in decimal.
void append_json_number(std::string& out, std::uint64_t n);

}  // namespace launcher::patcher
