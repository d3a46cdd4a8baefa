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

// The preview file named by the arguments after the program name: only
// "--preview" followed by a further argument, as the first argument, starts
// preview mode; nullopt is the normal mode.
std::optional<std::string> preview_file_argument(const std::vector<std::string>& args);

}  // namespace launcher
