// Moving an installed game on real folders: by renames on one file system,
// by copies that are compared before the originals go across two.
#include "patcher/game_folder_move.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <system_error>

#include "patcher/installed_release.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::slurp;
using test::TempDir;

// Creates missing parent folders first, so callers can pass nested names straight away. Binary
// mode keeps the bytes on disk equal to the string, which the size sum and the exact comparisons
// rely on.
void write(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

// The order counts: expect_moved compares the list loaded from the moved record with this one
// element by element. The names cover a folder holding only game files, nested folders with
// spaces, a folder shared with the player and a file at the top.
const std::vector<std::string> kGame = {"bin/client", "data/maps/Deep Forest/level 1.map", "data/core.pak",
                                        "readme.txt"};

// A game folder holding the game (with its install record) and things that are not the game's.
void install_game(const fs::path& dir) {
  // Each body contains its own path, so two files swapped on the way would fail the content
  // checks.
  for (const auto& f : kGame) write(dir / f, "bytes of " + f);
  write(dir / "config.toml", "[game]\n");           // the launcher's own file beside the game
  write(dir / "data/screenshots/shot.png", "png");  // the player's file inside a game folder
  // A failed ASSERT here leaves only this helper; the calling test still runs on.
  ASSERT_TRUE(save_installed_release(*installed_release_path(dir), InstalledRelease{kGame, "", ""}));
}

// Expects a source folder filled by install_game, since it also checks the two files that are not
// in kGame.
void expect_moved(const fs::path& from, const fs::path& to) {
  for (const auto& f : kGame) {
    EXPECT_EQ(slurp(to / f), "bytes of " + f) << f;
    EXPECT_FALSE(fs::exists(from / f)) << f;
  }
  // What is not the game's stays, and so do the folders that still hold it.
  EXPECT_EQ(slurp(from / "config.toml"), "[game]\n");
  EXPECT_EQ(slurp(from / "data/screenshots/shot.png"), "png");
  // bin held only the client, and data/maps only the nested level, so both end up empty and go.
  // data still holds the player's screenshot and has to stay.
  EXPECT_FALSE(fs::exists(from / "bin"));
  EXPECT_FALSE(fs::exists(from / "data/maps"));
  EXPECT_TRUE(fs::exists(from / "data"));
  EXPECT_FALSE(fs::exists(to / "config.toml"));
  // The install record follows the game.
  EXPECT_FALSE(holds_installed_game(from));
  ASSERT_TRUE(holds_installed_game(to));
  EXPECT_EQ(load_installed_release(*installed_release_path(to)).files, kGame);
}

TEST(GameFolderMove, OnOneFileSystemTheGamesFilesAreRenamed) {
  TempDir t;
  ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  const fs::path from = t.path() / "old", to = t.path() / "new";
  install_game(from);
  fs::create_directories(to);
  // The four bodies add up to 102 bytes: 4 × 9 for the prefix plus 66 for the paths. Counting
  // config.toml (7) and shot.png (3) as well would give 112.
  std::uint64_t bytes = 0;
  for (const auto& f : kGame) bytes += ("bytes of " + f).size();
  EXPECT_EQ(installed_game_bytes(from), bytes);  // the game's own files only
  auto moved = move_installed_game(from, to);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->renamed, kGame.size());
  EXPECT_EQ(moved->copied, 0u);
  expect_moved(from, to);
}

TEST(GameFolderMove, AcrossFileSystemsEachFileIsCopiedComparedAndThenRemoved) {
  TempDir t;
  ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  // Another file system: a memory one where there is.
  const fs::path shm = "/dev/shm";
  std::error_code ec;
  if (!fs::is_directory(shm, ec)) GTEST_SKIP() << "no second file system here";
  const fs::path other = shm / ("launcher-move-" + t.path().filename().string());
  fs::create_directories(other);
  // This folder lies outside the TempDir, so it needs its own removal, also when a skip or a
  // failed ASSERT returns early. The error_code overload keeps the destructor from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{other};
  write(t.path() / "probe", "p");
  // A rename cannot cross file systems, so success shows both folders share one and the copy path
  // would not be exercised.
  fs::rename(t.path() / "probe", other / "probe", ec);
  if (!ec) GTEST_SKIP() << "/dev/shm is on the same file system as " << t.path();
  const fs::path from = t.path() / "old", to = other / "new";
  install_game(from);
  fs::create_directories(to);
  auto moved = move_installed_game(from, to);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->renamed, 0u);
  EXPECT_EQ(moved->copied, kGame.size());
  expect_moved(from, to);
}

TEST(GameFolderMove, AGameFileAlreadyInTheNewFolderStopsTheMoveBeforeAnythingMoves) {
  TempDir t;
  ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  const fs::path from = t.path() / "old", to = t.path() / "new";
  install_game(from);
  // The clash is with the third name in kGame, so a move that checked each file only on reaching
  // it would already have moved two.
  write(to / "data/core.pak", "another game's file");
  auto moved = move_installed_game(from, to);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("data/core.pak"), std::string::npos) << moved.error();
  for (const auto& f : kGame) EXPECT_EQ(slurp(from / f), "bytes of " + f) << f;
  EXPECT_EQ(slurp(to / "data/core.pak"), "another game's file");
  EXPECT_TRUE(holds_installed_game(from));
  EXPECT_FALSE(holds_installed_game(to));
}

TEST(GameFolderMove, AFolderWithoutAnInstallHasNothingToMove) {
  TempDir t;
  ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  write(t.path() / "old/file.txt", "x");
  fs::create_directories(t.path() / "new");
  auto moved = move_installed_game(t.path() / "old", t.path() / "new");
  ASSERT_TRUE(moved) << moved.error();
  // Having no install record counts as success with zero files, not as an error.
  EXPECT_EQ(moved->renamed + moved->copied, 0u);
  EXPECT_EQ(slurp(t.path() / "old/file.txt"), "x");
}

TEST(GameFolderMove, WhatAPickedFolderIsLike) {
  TempDir t;
  write(t.path() / "file.txt", "x");
  const FolderFacts dir = read_folder_facts(t.path());
  EXPECT_TRUE(dir.exists && dir.is_directory && dir.writable);
  ASSERT_TRUE(dir.free_bytes);
  EXPECT_GT(*dir.free_bytes, 0u);
  // Finding out whether the folder is writable must leave no probe file behind.
  EXPECT_FALSE(fs::exists(t.path() / ".launcher-write-probe.tmp"));
  const FolderFacts file = read_folder_facts(t.path() / "file.txt");
  EXPECT_TRUE(file.exists);
  EXPECT_FALSE(file.is_directory);
  EXPECT_FALSE(read_folder_facts(t.path() / "missing").exists);
}

}  // namespace
}  // namespace launcher::patcher
