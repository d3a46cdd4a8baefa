/*
 * Converts argument lists to one command line and back, by Unix shell rules and by Windows rules,
 * and recognises the arguments that select a start mode. The splitters walk the text once, gather
 * the current argument in a buffer and move it to the result at an unquoted blank. Each joiner
 * quotes so that its splitter gives the same arguments back, so quoting rules must change on both
 * sides together. The mode functions expect the arguments without the program name.
 */
#include "core/command_line.h"

namespace launcher {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line feed separates words here but is an ordinary character under the Windows rules.
bool is_unix_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::vector<std::string> split_unix_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  // Tells an empty word from no word: '' sets it while cur stays empty, so the empty argument is
  // kept, and a run of blanks adds nothing.
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (is_unix_blank(c)) {
      if (in_word) out.push_back(std::move(cur));
      cur.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i + 1 < line.size()) cur.push_back(line[++i]);
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      const std::size_t stop = end == std::string_view::npos ? line.size() : end;
      cur.append(line.substr(i + 1, stop - i - 1));
      // Leaves i on the closing quote for the loop's ++i to pass; without one, stop is line.size()
      // and the loop ends.
      i = stop;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
          ++i;
        cur.push_back(line[i]);
      }
    } else {
      cur.push_back(c);
    }
  }
  if (in_word) out.push_back(std::move(cur));
  return out;
}

std::string join_unix_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (k > 0) out.push_back(' ');
    // An empty argument is not plain: written bare it would vanish, so it becomes ''.
    const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) {
      out += a;
      continue;
    }
    out.push_back('\'');
    for (const char c : a) {
      // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
      // quote added and a new part opened: it's becomes 'it'\''s'.
      if (c == '\'') out += "'\\''";
      else out.push_back(c);
    }
    out.push_back('\'');
  }
  return out;
}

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
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
      out += a;
      continue;
    }
    out.push_back('"');
    // Length of a backslash run not yet written, since what follows decides how many are needed. A
    // run of 1 before a quote is written as 3 and the quote, which splits back into one backslash
    // and a literal quote.
    std::size_t backslashes = 0;
    for (const char c : a) {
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
  // Pushed even when empty, so the result has at least one element and the arguments start at
  // index 1.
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
        // Of 5 backslashes 2 are kept and the odd one makes the quote literal; of 4, 2 are kept
        // and the quote stays at i for the next round.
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
  // A last argument of "" leaves in_quotes set and is pushed though empty; after trailing blanks
  // neither condition holds, so no extra argument appears.
  if (!cur.empty() || in_quotes) out.push_back(std::move(cur));
  return out;
}

std::optional<std::string> preview_file_argument(const std::vector<std::string>& args) {
  // Arguments after the file name are ignored.
  if (args.size() >= 2 && args[0] == "--preview") return args[1];
  return std::nullopt;
}

InfoRequest info_request(const std::vector<std::string>& args) {
  if (args.size() != 1) return InfoRequest::None;
  if (args[0] == "--version") return InfoRequest::Version;
  if (args[0] == "--help" || args[0] == "-h") return InfoRequest::Help;
  return InfoRequest::None;
}

std::string version_text(std::string_view project_name, std::string_view version) {
  return std::string(project_name) + " launcher " + std::string(version) + "\n";
}

std::string help_text(std::string_view program, std::string_view project_name) {
  const std::string p(program.empty() ? std::string_view("launcher") : program);
  std::string out = "Usage: " + p + " [--preview FILE]\n";
  out += "       " + p + " --version | --help\n\n";
  out += "Keeps the game of " + std::string(project_name) +
         " up to date and starts it; the game folder and the update\n"
         "settings come from config.toml in the working folder.\n\n";
  out += "  --preview FILE  shows the page with the bundle and images of FILE (a TOML file);\n"
         "                  touches neither the game folder nor the network\n";
  out += "  --version       prints the version and exits\n";
  out += "  -h, --help      prints this help and exits\n";
  return out;
}

}  // namespace launcher
