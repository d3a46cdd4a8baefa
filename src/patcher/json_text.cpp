#include "patcher/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace launcher::patcher {

namespace {

// A JSON string literal exactly as the JSON library writes it (UTF-8 kept as
// it is; quote, backslash and control characters escaped).
void append_string(std::string& out, std::string_view text, nlohmann::json::error_handler_t broken) {
  bool plain = true, ascii = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    plain = plain && u >= 0x20 && c != '"' && c != '\\';
    ascii = ascii && u < 0x80;
  }
  if (!ascii && !text::valid_utf8(text)) {
    out += nlohmann::json(text).dump(-1, ' ', false, broken);  // the library's own handling of broken text
    return;
  }
  out.push_back('"');
  if (plain) {
    out.append(text);
    out.push_back('"');
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Runs of characters that need no escape go in whole (a serialised
  // manifest kept as one string is megabytes with a quote every few bytes).
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  append_string(out, text, nlohmann::json::error_handler_t::strict);
}

void append_json_string_replacing(std::string& out, std::string_view text) {
  append_string(out, text, nlohmann::json::error_handler_t::replace);
}

void append_json_number(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

}  // namespace launcher::patcher
