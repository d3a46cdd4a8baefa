/*
 * Checks that UTF-8 names convert to paths and back without loss, first in memory and then through
 * real files. One list of names in several scripts feeds both tests, so a conversion that goes
 * through a narrow system encoding shows up in either.
 */
#include "core/utf8_path.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"plain.txt",      "Тёмный лес",      "уровень 1.map",
                              "αρχείο δύο.pak", "ünïcödé – ★.ini", "日本語"};

TEST(Utf8Path, TextToPathAndBackIsLossless) {
  for (const char* name : kNames) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    // The parent folder is not ASCII either, so both halves of a split path must convert back.
    const fs::path nested = path_from_utf8(std::string("Игры/") + name);
    EXPECT_EQ(path_to_utf8(nested.filename()), name);
    EXPECT_EQ(path_to_utf8(nested.parent_path()), "Игры");
  }
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

// A file made under a UTF-8 name is found on disk under that same name, by
// every way the code reaches files (directory listing, whole-file I/O,
// fopen, metadata).
TEST(Utf8Path, NamesSurviveTheFileSystem) {
  test::TempDir dir;
  for (const char* name : kNames) {
    const fs::path p = dir.path() / path_from_utf8(name);
    // The content is the name itself, so the read-back and the size check need no second table.
    // The size is counted in bytes, not characters.
    ASSERT_TRUE(platform::write_file_atomic(p, name)) << name;
    auto back = platform::read_file(p);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(*back, name);
    std::FILE* f = platform::open_file(p, "rb");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
    auto st = platform::file_stat(p);
    ASSERT_TRUE(st) << name;
    EXPECT_EQ(st->size, std::string_view(name).size());
  }
  std::set<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir.path())) listed.insert(path_to_utf8(e.path().filename()));
  // Comparing whole sets also fails if an atomic write left a temporary file behind.
  EXPECT_EQ(listed, std::set<std::string>(std::begin(kNames), std::end(kNames)));
  const platform::FolderFileStat folder(dir.path());
  auto st = folder.stat("Тёмный лес");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, platform::FileStat::Type::Regular);
}

}  // namespace
}  // namespace launcher
