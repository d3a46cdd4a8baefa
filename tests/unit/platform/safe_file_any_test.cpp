// The launcher's own files read and written alike on every platform: plain
// files within and beyond the limit, missing names, folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/safe_file.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using Kind = ReadRefusal::Kind;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the caller's next line. Binary mode keeps the length equal to text.size() on
// every platform.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(SafeFile, ReadsRegularFilesUpToTheLimitAndRefusesTheRest) {
  test::TempDir tmp;
  put(tmp.path() / "ten", "0123456789");
  put(tmp.path() / "empty", "");
  fs::create_directories(tmp.path() / "folder");
  struct Case {
    const char* name;
    std::size_t limit;
    // No value means the read must be refused. An empty string is a successful read of an empty
    // file, so the row for "empty" still expects a result.
    std::optional<std::string> content;
    // Compared only when content has no value; in the rows that succeed it is a filler.
    Kind refusal;
  } cases[] = {
      {"ten", 10, "0123456789", Kind::Failed},      {"ten", 64, "0123456789", Kind::Failed},
      {"ten", 9, std::nullopt, Kind::TooLarge},     {"empty", 0, "", Kind::Failed},
      {"missing", 10, std::nullopt, Kind::Missing}, {"folder", 10, std::nullopt, Kind::NotRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    // The limit is inclusive: the ten bytes of "ten" are read with limit 10 and refused as
    // TooLarge with limit 9, and zero bytes fit a limit of 0.
    auto got = read_regular_file(tmp.path() / c.name, c.limit);
    if (c.content) {
      ASSERT_TRUE(got.has_value()) << got.error().text;
      EXPECT_EQ(*got, *c.content);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, c.refusal);
      EXPECT_FALSE(got.error().text.empty());
    }
  }
}

TEST(SafeFile, TemporaryFilesAreCreatedAfreshAppendedToAndUpdated) {
  test::TempDir tmp;
  const fs::path p = tmp.path() / "x.download";
  // Longer than the "abc" written next, so anything left of the old text would show in the content
  // and in the length of 3.
  put(p, "old content");
  auto fresh = open_temp_for_writing(p, TempWrite::Fresh);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  std::fputs("abc", *fresh);
  // The caller owns the FILE and must close it before looking at the file, because the text may
  // still sit in the stdio buffer.
  std::fclose(*fresh);
  EXPECT_EQ(test::slurp(p), "abc");
  EXPECT_EQ(regular_file_length(p), 3u);

  auto more = open_temp_for_writing(p, TempWrite::Append);
  ASSERT_TRUE(more.has_value()) << more.error();
  std::fputs("def", *more);
  std::fclose(*more);
  EXPECT_EQ(test::slurp(p), "abcdef");

  auto update = open_temp_for_writing(p, TempWrite::Update);
  ASSERT_TRUE(update.has_value()) << update.error();
  // Update starts at the beginning and does not truncate: "X" replaces the "a" of "abcdef" and the
  // other five bytes stay.
  std::fputs("X", *update);
  std::fclose(*update);
  EXPECT_EQ(test::slurp(p), "Xbcdef");

  auto reading = open_regular_for_reading(p);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  char buf[8] = {};
  // The buffer holds 8 bytes, so a count of 6 shows that the file ends there.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, *reading), 6u);
  std::fclose(*reading);

  // Appending or updating needs a file there; a folder is never one.
  EXPECT_FALSE(open_temp_for_writing(tmp.path() / "missing", TempWrite::Append).has_value());
  fs::create_directories(tmp.path() / "folder.download");
  EXPECT_FALSE(open_temp_for_writing(tmp.path() / "folder.download", TempWrite::Update).has_value());
  EXPECT_FALSE(open_temp_for_writing(tmp.path() / "folder.download", TempWrite::Fresh).has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "folder.download"));
  EXPECT_FALSE(open_regular_for_reading(tmp.path() / "folder.download").has_value());
  EXPECT_EQ(regular_file_length(tmp.path() / "folder.download"), std::nullopt);
  EXPECT_EQ(regular_file_length(tmp.path() / "missing"), std::nullopt);
  // False means that nothing was removed: regular files and folders are both left alone, and only
  // other kinds of entry are deleted.
  EXPECT_FALSE(remove_unless_regular(p));
  EXPECT_FALSE(remove_unless_regular(tmp.path() / "folder.download"));
  EXPECT_TRUE(fs::exists(p));
}

TEST(SafeFile, ThisProcessRuns) {
  EXPECT_TRUE(process_running(current_process_id()));
  // To the POSIX kill call, 0 and negative numbers stand for process groups, so a probe that
  // passed them on could report a process where none was named.
  EXPECT_FALSE(process_running(0));
  EXPECT_FALSE(process_running(-5));
}

}  // namespace
}  // namespace launcher::platform
