/*
 * Splits the compiled-in pack into named byte ranges and looks them up for the page. The parser
 * reads the whole header first and then cuts the bytes in header order. It copies only the names,
 * so the map's values point into the pack. Nothing partial comes back: one bad line, size or name
 * fails the whole pack. Apart from that, the page text itself can have its font style block filled
 * from the built page.
 */
#include "gui/page_files.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace launcher::gui {
namespace {

constexpr std::string_view kMagic = "page-files 1\n";
constexpr std::string_view kFontsPrefix = "/fonts/";

// The allowed characters include no slash or tab, and a leading dot is refused, so "." and ".."
// cannot be names.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<PageFiles, std::string> parse_page_files(std::string_view pack) {
  PageFiles files;
  if (pack.empty()) return files;
  if (!pack.starts_with(kMagic)) return std::unexpected(std::string("page files: not a pack"));
  std::string_view rest = pack.substr(kMagic.size());
  struct Entry {
    std::string_view name;
    std::size_t size;
  };
  std::vector<Entry> entries;
  for (;;) {
    const auto eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::unexpected(std::string("page files: header not ended"));
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    if (line.empty()) break;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::unexpected("page files: bad header line: " + std::string(line));
    const std::string_view name = line.substr(0, tab), digits = line.substr(tab + 1);
    std::uint64_t size = 0;
    // For an unsigned value from_chars takes no sign or leading space and reports overflow through
    // ec. Comparing end with the end of the digits refuses a tail, as in "12x".
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (!valid_name(name) || digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected("page files: bad header line: " + std::string(line));
    }
    entries.push_back({name, static_cast<std::size_t>(size)});
  }
  for (const auto& e : entries) {
    // Each size is checked against the bytes still left, not against a sum of sizes, so huge sizes
    // cannot overflow the check.
    if (e.size > rest.size()) return std::unexpected("page files: " + std::string(e.name) + " is cut short");
    if (!files.emplace(std::string(e.name), rest.substr(0, e.size)).second) {
      return std::unexpected("page files: " + std::string(e.name) + " twice");
    }
    rest.remove_prefix(e.size);
  }
  if (!rest.empty()) return std::unexpected(std::string("page files: bytes after the last file"));
  return files;
}

std::optional<std::string_view> page_file_for_path(const PageFiles& files, std::string_view path) {
  if (!path.starts_with(kFontsPrefix)) return std::nullopt;
  const auto it = files.find(path.substr(kFontsPrefix.size()));
  if (it == files.end()) return std::nullopt;
  return it->second;
}

std::string_view page_file_type(std::string_view name) {
  if (name.ends_with(".woff2")) return "font/woff2";
  if (name.ends_with(".woff")) return "font/woff";
  if (name.ends_with(".ttf")) return "font/ttf";
  return "application/octet-stream";
}

std::string with_font_faces(std::string page, std::string_view built_page) {
  constexpr std::string_view open = R"(<style id="launcher-fonts">)", close = "</style>";
  const std::string empty = std::string(open) + std::string(close);
  // The slot must match the empty element exactly, so a page with rules of its own there stays
  // unchanged.
  const auto slot = page.find(empty);
  const auto start = built_page.find(open);
  if (slot == std::string::npos || start == std::string_view::npos) return page;
  const auto end = built_page.find(close, start + open.size());
  if (end == std::string_view::npos) return page;
  // The range runs from the opening tag through the closing one, so the whole element is replaced,
  // not just its inside.
  page.replace(slot, empty.size(), built_page.substr(start, end + close.size() - start));
  return page;
}

}  // namespace launcher::gui
