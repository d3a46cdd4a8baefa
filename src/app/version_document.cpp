#include "app/version_document.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace launcher {
namespace {

std::expected<std::string, std::string> string_member(const nlohmann::json& doc, const char* name, bool required) {
  const auto it = doc.find(name);
  if (it == doc.end()) {
    if (required) return std::unexpected(std::string("missing field `") + name + "`");
    return std::string();
  }
  // A member set to null is present, so it fails here even when it is optional.
  if (!it->is_string()) {
    return std::unexpected(std::string("invalid type for field `") + name + "`: expected a string, found " +
                           it->type_name());
  }
  return it->get<std::string>();
}

void append_debug_escaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::expected<UpdaterVersionInfo, std::string> parse_version_document(std::string_view json_text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) { return std::unexpected(std::string(e.what())); }
  if (!doc.is_object()) return std::unexpected(std::string("expected a JSON object, found ") + doc.type_name());
  UpdaterVersionInfo info;
  struct Field {
    const char* name;
    std::string UpdaterVersionInfo::*member;
    bool required;
  };
  static constexpr Field kFields[] = {
      {"version", &UpdaterVersionInfo::version, true},
      {"url", &UpdaterVersionInfo::url, true},
      {"sha256", &UpdaterVersionInfo::sha256, true},
      {"changelog", &UpdaterVersionInfo::changelog, true},
      {"source_base_url", &UpdaterVersionInfo::source_base_url, false},
  };
  for (const auto& f : kFields) {
    auto value = string_member(doc, f.name, f.required);
    if (!value) return std::unexpected(value.error());
    info.*f.member = std::move(*value);
  }
  if (const auto it = doc.find("size"); it != doc.end()) {
    if (!it->is_number_unsigned())
      return std::unexpected(std::string("invalid type for field `size`: expected an unsigned integer, found ") +
                             it->type_name());
    info.size = it->get<std::uint64_t>();
  }
  return info;
}

std::vector<std::string> version_check_sources(const ServerConfig& server) {
  std::vector<std::string> list{server.update_server_url};
  for (const auto& m : server.mirrors) {
    // The search includes the main address, so a mirror repeating it is dropped; a differing
    // trailing slash makes a separate entry.
    if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
  }
  return list;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    append_debug_escaped(out, items[i]);
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace launcher
