/*
 * Takes Windows paths apart as text, without asking the system. parse_prefix decides what kind of
 * start a path has and how long it is; components cuts off that many bytes and splits the rest,
 * while is_absolute mostly needs the kind alone. A verbatim prefix changes the rules for all that
 * follows it: there only "\" separates and "/" is an ordinary character.
 */
#include "core/windows_path.h"

namespace launcher::winpath {
namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_verbatim_sep(char c) { return c == '\\'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the component that starts `s`, up to the next separator.
std::size_t component_len(std::string_view s, bool verbatim) {
  std::size_t i = 0;
  while (i < s.size() && !(verbatim ? is_verbatim_sep(s[i]) : is_sep(s[i]))) ++i;
  return i;
}

// Consumes one component and the separator after it; returns the consumed length
// and whether the component was non-empty.
std::size_t skip_component(std::string_view s, bool verbatim, bool* non_empty) {
  const std::size_t n = component_len(s, verbatim);
  if (non_empty) *non_empty = n > 0;
  // The separator is counted only when there is one, so the result never passes the end of `s` and
  // can be given to substr.
  return n < s.size() ? n + 1 : n;
}

}  // namespace

Prefix parse_prefix(std::string_view path) {
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    const std::string_view rest = path.substr(2);
    // The verbatim form is only recognised when spelled with backslashes.
    if (rest.size() >= 2 && rest[0] == '?' && rest[1] == '\\' && path[0] == '\\' && path[1] == '\\') {
      std::string_view v = rest.substr(2);
      // Counts the bytes of "\\?\" already passed. "\\?\UNC\server\share" adds 4 for "UNC\", 7 for
      // the server with its separator and 5 for the share, 20 in all.
      std::size_t used = 4;
      if (v.size() >= 4 && v.substr(0, 4) == "UNC\\") {
        v.remove_prefix(4);
        used += 4;
        const std::size_t server = skip_component(v, true, nullptr);
        const std::size_t share = component_len(v.substr(server), true);
        return {PrefixKind::VerbatimUnc, used + server + share};
      }
      // The drive must stand alone or be followed by "\"; "\\?\C:x" is a plain verbatim name
      // instead.
      if (v.size() >= 2 && is_alpha(v[0]) && v[1] == ':' && (v.size() == 2 || v[2] == '\\'))
        return {PrefixKind::VerbatimDisk, used + 2};
      return {PrefixKind::Verbatim, used + component_len(v, true)};
    }
    if (rest.size() >= 2 && rest[0] == '.' && is_sep(rest[1])) {
      const std::string_view d = rest.substr(2);
      return {PrefixKind::DeviceNs, 4 + component_len(d, false)};
    }
    bool has_server = false;
    bool has_share = false;
    const std::size_t server = skip_component(rest, false, &has_server);
    const std::size_t share = component_len(rest.substr(server), false);
    has_share = share > 0;
    // Server and share must both be present. "\\server" alone has no prefix, and components then
    // reads it as a root and a normal component.
    if (has_server && has_share) return {PrefixKind::Unc, 2 + server + share};
    return {};
  }
  if (path.size() >= 2 && is_alpha(path[0]) && path[1] == ':') return {PrefixKind::Disk, 2};
  return {};
}

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  const Prefix prefix = parse_prefix(path);
  const bool verbatim = prefix.kind == PrefixKind::Verbatim || prefix.kind == PrefixKind::VerbatimDisk ||
                        prefix.kind == PrefixKind::VerbatimUnc;
  if (prefix.kind != PrefixKind::None)
    out.push_back({ComponentKind::Prefix, std::string(path.substr(0, prefix.length))});
  std::string_view rest = path.substr(prefix.length);
  const auto sep = [&](char c) { return verbatim ? is_verbatim_sep(c) : is_sep(c); };
  bool rooted = false;
  if (!rest.empty() && sep(rest[0])) {
    // A run of separators gives a single root, which holds the first of them.
    out.push_back({ComponentKind::Root, std::string(1, rest[0])});
    rooted = true;
    while (!rest.empty() && sep(rest[0])) rest.remove_prefix(1);
  }
  bool first = true;
  while (!rest.empty()) {
    const std::size_t n = component_len(rest, verbatim);
    const std::string_view part = rest.substr(0, n);
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
    if (part.empty()) continue;
    if (part == ".") {
      // ".\a" keeps its "." while "a\.\b" becomes "a" and "b".
      if (first && !rooted && prefix.kind == PrefixKind::None) out.push_back({ComponentKind::CurDir, "."});
    } else if (part == "..") {
      // Recorded but not resolved against the component before it, so that a caller such as
      // join_under_base can refuse it.
      out.push_back({ComponentKind::ParentDir, ".."});
    } else {
      out.push_back({ComponentKind::Normal, std::string(part)});
    }
    first = false;
  }
  return out;
}

bool is_absolute(std::string_view path) {
  const Prefix prefix = parse_prefix(path);
  switch (prefix.kind) {
    case PrefixKind::None: return false;
    // "C:x" and "C:" depend on the current folder of that drive, so a separator must follow the
    // colon.
    case PrefixKind::Disk: return path.size() > 2 && is_sep(path[2]);
    default: return true;
  }
}

}  // namespace launcher::winpath
