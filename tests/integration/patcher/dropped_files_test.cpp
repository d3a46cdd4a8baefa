// Removing the files a release dropped, on a real folder: only regular files
// the last installed release listed, never through a link, empty folders too.
#include "patcher/dropped_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/patcher_fixtures.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {
namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A release of these paths (their content does not matter here).
Manifest release_of(const std::vector<std::string>& paths) {
  Manifest m;
  for (const auto& p : paths) m.files.push_back(test::file_entry(p, 1, std::string(64, 'a')));
  return m;
}

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
}

TEST(DroppedFilesOnDisk, RemovesDroppedFilesAndEmptyFoldersKeepsPlayerFiles) {
  launcher::test::TempDir tmp;
  const auto game = tmp.path() / "game";
  const auto record = tmp.path() / "data" / "installed.json";
  for (const char* f : {"a.bin", "maps/world1.map", "maps/deep/old/x.map", "shots/mine.png"}) put(game / f);
  put(game / "maps" / "notes.txt");  // the player's, beside a dropped file
  ASSERT_TRUE(save_installed_release(record, {{"a.bin", "maps/world1.map", "maps/deep/old/x.map"}, {}, {}}));

  const auto lines = settle_installed_release(record, game, release_of({"a.bin"}));

  EXPECT_TRUE(fs::exists(game / "a.bin"));
  EXPECT_FALSE(fs::exists(game / "maps" / "world1.map"));
  EXPECT_FALSE(fs::exists(game / "maps" / "deep")) << "folders left empty go";
  EXPECT_TRUE(fs::exists(game / "maps" / "notes.txt")) << "a file no release listed stays";
  EXPECT_TRUE(fs::exists(game / "shots" / "mine.png"));
  EXPECT_TRUE(has_line(lines, "maps/world1.map"));
  EXPECT_TRUE(has_line(lines, "maps/deep/old/x.map"));
  EXPECT_EQ(load_installed_release(record).files, std::vector<std::string>{"a.bin"});
  EXPECT_FALSE(load_installed_release(record).manifest.empty());

  // The next release that drops a.bin removes it, and the game folder itself stays.
  const auto again = settle_installed_release(record, game, release_of({}));
  EXPECT_FALSE(fs::exists(game / "a.bin"));
  EXPECT_TRUE(fs::is_directory(game));
  EXPECT_TRUE(has_line(again, "a.bin"));
}

// Settling the release the record already holds (every start of an
// installed game) leaves the record file as it was; another release, or a
// record gone, writes it.
TEST(DroppedFilesOnDisk, SettlingTheSameReleaseAgainLeavesTheRecordAsItWas) {
  launcher::test::TempDir tmp;
  const auto game = tmp.path() / "game";
  const auto record = tmp.path() / "data" / "installed.json";
  put(game / "a.bin");
  put(game / "b.bin");
  const auto release = release_of({"a.bin", "b.bin"});
  settle_installed_release(record, game, release);
  // A time no write gives the file: a rewritten file would have the present one.
  const auto marked = fs::last_write_time(record) - std::chrono::hours(24 * 365 * 20);
  fs::last_write_time(record, marked);
  const auto text = test::read_file(record);
  EXPECT_TRUE(settle_installed_release(record, game, release).empty());
  EXPECT_EQ(fs::last_write_time(record), marked);
  EXPECT_EQ(test::read_file(record), text);

  settle_installed_release(record, game, release_of({"a.bin"}));
  EXPECT_NE(fs::last_write_time(record), marked);
  EXPECT_EQ(load_installed_release(record).files, std::vector<std::string>{"a.bin"});
  fs::remove(record);
  settle_installed_release(record, game, release_of({"a.bin"}));
  EXPECT_EQ(load_installed_release(record).files, std::vector<std::string>{"a.bin"});
}

// Links are made by the tests on Linux only (Wine makes none).
#ifndef _WIN32
TEST(DroppedFilesOnDisk, NeverFollowsALinkAtTheNameOrOnTheWay) {
  launcher::test::TempDir tmp;
  const auto game = tmp.path() / "game";
  const auto outside = tmp.path() / "outside";
  put(outside / "world1.map", "precious");
  put(outside / "keep.txt", "precious");
  put(game / "a.bin");
  fs::create_directories(game / "maps");
  fs::create_symlink(outside / "world1.map", game / "maps" / "world1.map");  // a link at a dropped name
  fs::create_directory_symlink(outside, game / "data");                      // a folder link on the way
  const auto record = tmp.path() / "installed.json";
  ASSERT_TRUE(save_installed_release(record, {{"a.bin", "maps/world1.map", "data/keep.txt"}, {}, {}}));

  const auto lines = settle_installed_release(record, game, release_of({"a.bin"}));

  EXPECT_TRUE(fs::exists(outside / "world1.map"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::is_symlink(game / "maps" / "world1.map")) << "not a file of ours: left alone";
  EXPECT_TRUE(fs::is_symlink(game / "data"));
  EXPECT_TRUE(has_line(lines, "не удалён"));
  // What could not be removed stays on the list for the next update.
  const auto kept = load_installed_release(record).files;
  EXPECT_NE(std::find(kept.begin(), kept.end(), "maps/world1.map"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "data/keep.txt"), kept.end());
}
#endif

TEST(DroppedFilesOnDisk, AFolderAtADroppedFilesNameIsLeftAlone) {
  launcher::test::TempDir tmp;
  const auto game = tmp.path() / "game";
  put(game / "mods" / "player.mod");
  const auto out = remove_dropped_files(game, {"mods", "missing/gone.bin"});
  EXPECT_TRUE(fs::exists(game / "mods" / "player.mod"));
  EXPECT_TRUE(out.removed.empty());
  EXPECT_EQ(out.left, std::vector<std::string>{"mods"});
}

}  // namespace
}  // namespace launcher::patcher
