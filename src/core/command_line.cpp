/*
 * Joins arguments into one Windows command line, splits such a line again and picks out the
 * preview file argument. Joining and splitting follow the same quoting rules and must be changed
 * together, or arguments no longer survive the round trip. The program name has simpler rules than
 * the rest, so both directions treat it separately.
 */
#include "core/command_line.h"

namespace launcher {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string join_windows_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (k > 0) out.push_back(' ');
    if (k == 0) {
      // The program name takes no escapes: quoted as a whole.
      out += '"' + a + '"';
      continue;
    }
    // Backslashes need no care here, since none can stand before a quote. An empty argument is
    // quoted below, as it would otherwise vanish.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
      out += a;
      continue;
    }
    out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : a) {
      // Backslashes are held back until the next character shows whether they must be doubled. One
      // backslash before a quote gives 1 * 2 + 1 = 3 backslashes and then the quote.
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped.
      out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      out.push_back(c);
    }
    // Those before the closing quote are doubled too.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
  }
  return out;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::string cur;
  bool in_quotes = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (is_blank(c) && !in_quotes) {
      break;
    } else {
      cur.push_back(c);
    }
  }
  // Added even when empty, so the result has at least one element, also for an empty line.
  out.push_back(std::move(cur));
  while (i < line.size() && is_blank(line[i])) ++i;

  cur.clear();
  in_quotes = false;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c) && !in_quotes) {
      out.push_back(std::move(cur));
      cur.clear();
      while (i < line.size() && is_blank(line[i])) ++i;
      continue;
    }
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') {
        ++n;
        ++i;
      }
      // Three backslashes and a quote give one backslash and a literal quote. Two give one
      // backslash and leave the quote at `i`, where the next round reads it as a toggle.
      if (i < line.size() && line[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2 == 1) {
          cur.push_back('"');
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (in_quotes) {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cur.push_back('"');
          i += 2;
          continue;
        }
        if (i + 1 == line.size()) break;  // an open quote at the end still yields the argument
        in_quotes = false;
      } else {
        in_quotes = true;
      }
      ++i;
      continue;
    }
    cur.push_back(c);
    ++i;
  }
  // The `in_quotes` test keeps a final "" as an empty argument, while trailing blanks add nothing.
  if (!cur.empty() || in_quotes) out.push_back(std::move(cur));
  return out;
}

std::optional<std::string> preview_file_argument(const std::vector<std::string>& args) {
  // Expects the arguments without the program name; further ones after the file are ignored.
  if (args.size() >= 2 && args[0] == "--preview") return args[1];
  return std::nullopt;
}

}  // namespace launcher
