#pragma once
// Moves an installed game to another folder by the plan of core/game_folder.h:
// each file renamed, or across file systems copied, compared with its original
// by SHA-256 and only then removed; its install record follows it. And what a
// folder the player picked is like (for the choice's check).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/game_folder.h"

namespace launcher::patcher {

struct GameMoveReport {
  std::uint64_t renamed = 0;  // files moved by a rename
  std::uint64_t copied = 0;   // files copied, verified and removed
  std::uint64_t missing = 0;  // files of the plan that were not there
};

// `to` must exist. A file of the plan already present in `to` refuses the move
// before anything is touched. A failed copy or comparison stops the move with
// its copy removed; files moved before it stay moved (the next check of
// either folder sees where each file is).
std::expected<GameMoveReport, std::string> move_game_files(const std::filesystem::path& from,
                                                           const std::filesystem::path& to, const GameMovePlan& plan);

// The installed game of `from` (its install record's files) moved to `to`, and
// the record with it; a folder with no record has nothing to move.
std::expected<GameMoveReport, std::string> move_installed_game(const std::filesystem::path& from,
                                                               const std::filesystem::path& to);

// Whether `folder` has an install record with files.
bool holds_installed_game(const std::filesystem::path& folder);
// The bytes of the installed game's files in `folder`.
std::uint64_t installed_game_bytes(const std::filesystem::path& folder);

FolderFacts read_folder_facts(const std::filesystem::path& folder);

}  // namespace launcher::patcher
