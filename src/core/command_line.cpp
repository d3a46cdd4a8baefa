#include "core/command_line.h"

namespace launcher {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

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
  if (!cur.empty() || in_quotes) out.push_back(std::move(cur));
  return out;
}

std::optional<std::string> preview_file_argument(const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[0] == "--preview") return args[1];
  return std::nullopt;
}

}  // namespace launcher
