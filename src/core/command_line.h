#pragma once
// The launcher's command line: Windows splitting rules (for a Windows build,
// where the program receives one text) and the choice of the start mode.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Splits a whole command line the way Windows programs do: white space
// (space, tab) separates arguments outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote toggles quoting, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal; inside
// quotes "" is a literal quote. The program name (first element) takes no
// escapes: quotes only toggle quoting there.
std::vector<std::string> split_windows_command_line(std::string_view line);

// The inverse: one command line that split_windows_command_line (and every
// Windows program's start-up code) splits back into exactly `args`, the
// first being the program. A program name holding a quote cannot be written.
std::string join_windows_command_line(const std::vector<std::string>& args);

// Splits a line of arguments the way a POSIX shell splits words, with no
// expansion: blanks (space, tab, line feed) separate words outside quotes; a
// backslash outside quotes takes the next character literally; single quotes
// keep everything up to the next single quote; inside double quotes a
// backslash escapes only `"`, `\`, `$` and a backquote. An unclosed quote
// runs to the end of the line.
std::vector<std::string> split_unix_arguments(std::string_view line);
// The inverse for a log: each argument single-quoted when it holds anything
// but letters, digits and `-_./=:,+@%`.
std::string join_unix_command_line(const std::vector<std::string>& args);

// The preview file named by the arguments after the program name: only
// "--preview" followed by a further argument, as the first argument, starts
// preview mode; nullopt is the normal mode.
std::optional<std::string> preview_file_argument(const std::vector<std::string>& args);

// "--version" or "--help" (also "-h") as the only argument asks for a text on
// standard output instead of a start: no window, no game folder, no network.
enum class InfoRequest { None, Version, Help };
InfoRequest info_request(const std::vector<std::string>& args);
// "{project} launcher {version}" and a line break.
std::string version_text(std::string_view project_name, std::string_view version);
// The usage of `program` (its file name), each option on a line of its own.
std::string help_text(std::string_view program, std::string_view project_name);

}  // namespace launcher
