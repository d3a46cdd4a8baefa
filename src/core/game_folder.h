#pragma once
// The game folder the player chose instead of the configured one: which
// folder is in use, whether a chosen folder can take the game, and how an
// installed game moves there. Pure rules; the file system is asked elsewhere.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The player's folder when one is chosen (not blank), else the configured `game_path`.
std::string effective_game_path(std::string_view configured, std::string_view chosen);

// What the file system says of a folder the player picked.
struct FolderFacts {
  bool exists = false;
  bool is_directory = false;
  bool writable = false;
  std::optional<std::uint64_t> free_bytes;  // nullopt: could not be read
};

// Whether `chosen` can take a game of `needed_bytes` (the installed game's
// size when it moves there, else 0). The error is the text shown to the player.
// Only the game's own files move, so a folder inside the current one (or
// holding it) is as good as any other.
std::expected<void, std::string> check_folder_choice(const std::filesystem::path& chosen, const FolderFacts& facts,
                                                     std::uint64_t needed_bytes, std::string_view language);

// What moves when an installed game changes folders: its own files only (the
// folder may hold other things, the launcher itself among them), each renamed
// on one file system, else copied, compared and removed; then the folders they
// leave empty, deepest first.
struct GameMovePlan {
  std::vector<std::string> files;    // relative paths with '/', as installed
  std::vector<std::string> folders;  // relative folders to remove when empty
};

// From the installed file list (sanitised manifest paths, '/'-separated):
// duplicates (letter case aside) dropped, folders of the files deepest first.
GameMovePlan plan_game_move(const std::vector<std::string>& installed_files);

}  // namespace launcher
