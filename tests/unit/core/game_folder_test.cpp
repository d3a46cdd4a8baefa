/*
 * Tables of cases pin down three decisions about where the game lives: which path is in force,
 * whether a folder the player picked may be used, and which files and folders a move touches. The
 * facts about the disk are handed in as FolderFacts, so a case can describe a full or read-only
 * folder without making one.
 */
#include "core/game_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

TEST(GameFolder, ThePlayersChoiceElseTheConfiguredFolder) {
  // The choice is trimmed at both ends and counts as none when nothing is left, so "   " yields
  // the configured ".". The space inside "Velmora Nord" stays.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {".", "", "."},
      {".", "   ", "."},
      {"game", "/data/Velmora", "/data/Velmora"},
      {"game", "  /data/Velmora Nord  ", "/data/Velmora Nord"},
      {"", "", ""},
  };
  for (const auto& [configured, chosen, want] : cases)
    EXPECT_EQ(effective_game_path(configured, chosen), want) << configured << " | " << chosen;
}

TEST(GameFolder, AChosenFolderMustBeAWritableFolderWithRoomForTheGame) {
  const std::uint64_t mb = 1048576;
  struct Case {
    const char* name;
    FolderFacts facts;
    std::uint64_t needed;
    std::string error;  // empty: accepted
  };
  // Equal is enough: 500 MB free passes for 500 MB needed, and unknown free space passes too. In
  // the last case one byte over 500 MB is reported as 501 MB, so the need is rounded up to whole
  // megabytes.
  const std::vector<Case> cases = {
      {"writable folder, nothing to move", {true, true, true, 0}, 0, ""},
      {"room for the game", {true, true, true, 600 * mb}, 500 * mb, ""},
      {"exactly the room needed", {true, true, true, 500 * mb}, 500 * mb, ""},
      {"free space unknown", {true, true, true, std::nullopt}, 500 * mb, ""},
      {"missing", {false, false, false, std::nullopt}, 0, "/games/Velmora is not a folder"},
      {"a file", {true, false, true, 10 * mb}, 0, "/games/Velmora is not a folder"},
      {"read-only", {true, true, false, 900 * mb}, 0, "The launcher cannot write to /games/Velmora"},
      {"too little room",
       {true, true, true, 300 * mb},
       500 * mb + 1,
       "Not enough space in /games/Velmora: the game needs 501 MB, 300 MB are free"},
  };
  for (const auto& c : cases) {
    const auto got = check_folder_choice("/games/Velmora", c.facts, c.needed, "en");
    EXPECT_EQ(got ? "" : got.error(), c.error) << c.name;
  }
  // The text is the player's language.
  const auto ru = check_folder_choice("/games/Velmora", FolderFacts{true, true, false, 0}, 0, "ru");
  ASSERT_FALSE(ru);
  EXPECT_EQ(ru.error(), "Лаунчер не может записывать в /games/Velmora");
}

TEST(GameFolder, OnlyTheGamesOwnFilesMoveAndTheirFoldersAreRemovedDeepestFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    GameMovePlan want;
  };
  // A folder must be empty before it can be removed, hence children before parents. Folders of
  // equal depth keep the order in which the files first name them: "data" comes before "bin".
  // Duplicates are found without regard to letter case, the first spelling wins, and an empty
  // entry is dropped.
  const std::vector<Case> cases = {
      {"nothing installed", {}, {}},
      {"files at the top", {"game.exe", "readme.txt"}, {{"game.exe", "readme.txt"}, {}}},
      {"nested folders, each listed once, deepest first",
       {"data/maps/Deep Forest/level 1.map", "data/maps/a.map", "data/core.pak", "bin/client", "data/maps/x/y/z.bin"},
       {{"data/maps/Deep Forest/level 1.map", "data/maps/a.map", "data/core.pak", "bin/client", "data/maps/x/y/z.bin"},
        {"data/maps/x/y", "data/maps/Deep Forest", "data/maps/x", "data/maps", "data", "bin"}}},
      {"the same file twice, in other letter case", {"Data/A.pak", "data/a.pak", ""}, {{"Data/A.pak"}, {"Data"}}},
  };
  for (const auto& c : cases) {
    const GameMovePlan got = plan_game_move(c.installed);
    EXPECT_EQ(got.files, c.want.files) << c.name;
    EXPECT_EQ(got.folders, c.want.folders) << c.name;
  }
}

}  // namespace
}  // namespace launcher
