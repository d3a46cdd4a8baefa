#include "core/json_limits.h"

#include "core/text.h"

namespace launcher {

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // An unbalanced closer is a syntax error the parser reports itself.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

std::expected<nlohmann::json, std::string> parse_json_bounded(std::string_view text, std::size_t max_depth) {
  if (!json_depth_within(text, max_depth)) {
    return std::unexpected("parse error: nesting deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string message = e.what();
    if (text::valid_utf8(message)) return std::unexpected(std::move(message));
    // The parser quotes the bytes it last read; invalid ones stay out of logs and events.
    if (auto cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
    // The quoted part may be absent or not the only bad place, so a fixed text takes over.
    if (!text::valid_utf8(message)) message = "parse error: invalid UTF-8";
    return std::unexpected(std::move(message));
  }
}

}  // namespace launcher
