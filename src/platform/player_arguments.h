#pragma once
// The game client's command line by the rules of this system: how the
// player's extra arguments are split into words, and how a command line is
// written for the log.
#include <string>
#include <string_view>
#include <vector>

namespace launcher::platform {

// The player's extra arguments split by this platform's rules (Windows: as a
// program's start-up code splits its command line; elsewhere: POSIX words).
std::vector<std::string> split_player_arguments(std::string_view line);

// A command line as this platform writes it (for the log), the program first.
std::string command_line_text(const std::vector<std::string>& args);

}  // namespace launcher::platform
