#include "patcher/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace launcher::patcher {

namespace {

// Takes the text as it is written, piece by piece.
struct Appending {
  std::string& out;
  void put(std::string_view piece) { out.append(piece); }
};
// Compares it with the text that follows instead, and takes that.
struct Matching {
  std::string_view& rest;
  bool same = true;
  void put(std::string_view piece) {
    if (same && rest.starts_with(piece)) rest.remove_prefix(piece.size());
    else same = false;
  }
};

// A JSON string literal exactly as the JSON library writes it (UTF-8 kept as
// it is; quote, backslash and control characters escaped).
template <class Out>
void write_string(Out& out, std::string_view text, nlohmann::json::error_handler_t broken) {
  bool plain = true, ascii = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    plain = plain && u >= 0x20 && c != '"' && c != '\\';
    ascii = ascii && u < 0x80;
  }
  if (!ascii && !text::valid_utf8(text)) {
    out.put(nlohmann::json(text).dump(-1, ' ', false, broken));  // the library's own handling of broken text
    return;
  }
  out.put("\"");
  if (plain) {
    out.put(text);
    out.put("\"");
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
    out.put(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
        out.put(std::string_view(escape, sizeof escape));
      }
    }
  }
  out.put(text.substr(run));
  out.put("\"");
}

void append_string(std::string& out, std::string_view text, nlohmann::json::error_handler_t broken) {
  Appending sink{out};
  write_string(sink, text, broken);
}

}  // namespace

bool take_json_string_replacing(std::string_view& text, std::string_view value) {
  std::string_view rest = text;
  Matching sink{rest};
  write_string(sink, value, nlohmann::json::error_handler_t::replace);
  if (!sink.same) return false;
  text = rest;
  return true;
}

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
