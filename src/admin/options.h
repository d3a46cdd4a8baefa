#pragma once
// Option parsing shared by the launcher-admin commands: "--name VALUE" options
// and "--flag" switches, nothing positional.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_path.h"

namespace launcher::admin {

struct ParsedOptions {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;

  bool has(std::string_view name) const { return values.contains(name) || flags.contains(name); }
  std::string value_or(std::string_view name, std::string fallback = {}) const {
    auto it = values.find(name);
    return it == values.end() ? std::move(fallback) : it->second;
  }
  // A file or folder named by an option (empty when absent).
  std::filesystem::path path_or(std::string_view name) const { return path_from_utf8(value_or(name)); }
};

// `with_value` and `switches` name the accepted options without "--";
// `required` must be present. Error: one line saying what is wrong.
// A decimal whole number of 1 to max_digits digits (at most 19, so it fits).
inline std::optional<std::uint64_t> whole_number(std::string_view text, std::size_t max_digits = 19) {
  if (text.empty() || text.size() > max_digits || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoull(std::string(text));
}

inline std::expected<ParsedOptions, std::string> parse_options(const std::vector<std::string>& args,
                                                               const std::set<std::string, std::less<>>& with_value,
                                                               const std::set<std::string, std::less<>>& switches,
                                                               const std::vector<std::string>& required = {}) {
  ParsedOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) return std::unexpected("unexpected argument '" + a + "'");
    std::string name = a.substr(2);
    std::string value;
    bool inline_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    if (with_value.contains(name)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) return std::unexpected("option --" + name + " needs a value");
        value = args[++i];
      }
      if (out.values.contains(name)) return std::unexpected("option --" + name + " given twice");
      out.values.emplace(name, value);
    } else if (switches.contains(name) && !inline_value) {
      out.flags.insert(name);
    } else {
      return std::unexpected("unknown option '" + a + "'");
    }
  }
  for (const auto& r : required)
    if (!out.values.contains(r)) return std::unexpected("missing option --" + r);
  return out;
}

}  // namespace launcher::admin
