/*
 * Finds the part lines of a page and replaces each with the text of its script file, fetched
 * through a reader the caller supplies. Listing and joining split the page alike and both ask
 * part_line, so they agree on the names and their order. Other lines pass through unchanged.
 */
#include "gui/page_parts.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/text.h"

namespace launcher::gui {
namespace {

// Both views point into the page's text, which must outlive them.
struct PartLine {
  std::string_view indent;
  std::string_view name;
};

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// The part a line of the page names, if it is a part line.
std::optional<PartLine> part_line(std::string_view line) {
  constexpr std::string_view open = "/* @part ", close = " */";
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  const auto indent = line.substr(0, start);
  auto rest = line.substr(start);
  if (!rest.starts_with(open)) return std::nullopt;
  rest.remove_prefix(open.size());
  const auto end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  const auto name = rest.substr(0, end);
  if (rest.substr(end + close.size()).find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  if (!name.ends_with(".js")) return std::nullopt;
  const auto stem = name.substr(0, name.size() - 3);
  if (stem.empty() || stem.front() == '_' || stem.front() == '-') return std::nullopt;
  // No dot or slash is allowed in the stem, so a name cannot hold a path: "../a.js" stays an
  // ordinary line.
  for (const char c : stem)
    if (!name_char(c)) return std::nullopt;
  return PartLine{indent, name};
}

// The lines of `text` between its line feeds (one empty line for an empty text).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto nl = text.find('\n');
    // At the last piece nl is npos and substr takes the rest: "a\n" gives "a" and "".
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::vector<std::string> page_part_names(std::string_view page) {
  std::vector<std::string> names;
  for (const auto line : split_lines(page))
    if (auto part = part_line(line)) names.emplace_back(part->name);
  return names;
}

std::expected<std::string, std::string> join_page_parts(std::string_view page, const PagePartReader& read) {
  std::string out;
  out.reserve(page.size());
  bool first_line = true;
  for (const auto line : split_lines(page)) {
    if (!first_line) out += '\n';
    first_line = false;
    const auto part = part_line(line);
    if (!part) {
      out += line;
      continue;
    }
    auto text = read(part->name);
    if (!text) return std::unexpected(fmt::format("{}: {}", part->name, text.error()));
    // Lowered first, so that "</SCRIPT" is found as well.
    if (text::to_lower_ascii(*text).find("</script") != std::string::npos)
      return std::unexpected(fmt::format("{}: часть страницы содержит \"</script\"", part->name));
    std::string_view body = *text;
    // Without this, "a\nb\n" would split into three lines and leave an empty one in the page.
    if (body.ends_with('\n')) body.remove_suffix(1);
    bool first_part_line = true;
    for (const auto part_text : split_lines(body)) {
      if (!first_part_line) out += '\n';
      first_part_line = false;
      if (!part_text.empty()) out += part->indent;
      out += part_text;
    }
  }
  return out;
}

}  // namespace launcher::gui
