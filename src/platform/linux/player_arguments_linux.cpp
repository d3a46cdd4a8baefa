// POSIX words: the arguments as a shell would split them, without expansion.
#include "platform/player_arguments.h"

#include "core/command_line.h"

namespace launcher::platform {

std::vector<std::string> split_player_arguments(std::string_view line) { return split_unix_arguments(line); }

std::string command_line_text(const std::vector<std::string>& args) { return join_unix_command_line(args); }

}  // namespace launcher::platform
