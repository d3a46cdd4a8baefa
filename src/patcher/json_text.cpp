#include "patcher/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace launcher::patcher {

// A JSON string literal exactly as the JSON library writes it (UTF-8 kept as
// it is; quote, backslash and control characters escaped).
void append_json_string(std::string& out, std::string_view text) {
  bool plain = true, ascii = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    plain = plain && u >= 0x20 && c != '"' && c != '\\';
    ascii = ascii && u < 0x80;
  }
  if (!ascii && !text::valid_utf8(text)) {
    out += nlohmann::json(text).dump();  // the library's own handling of broken text
    return;
  }
  out.push_back('"');
  if (plain) {
    out.append(text);
    out.push_back('"');
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_json_number(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

}  // namespace launcher::patcher
