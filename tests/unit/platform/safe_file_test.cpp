// What may stand at the name of one of the launcher's own files on a POSIX
// file system: links (to a file elsewhere, to /dev/zero), FIFOs, a hard link,
// a sparse file far over the limit. None is followed, waited on, or read
// whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "platform/safe_file.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using Kind = ReadRefusal::Kind;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// One way to occupy a name that the launcher would use for its own file, with a label for the
// failure trace.
struct Hostile {
  const char* what;
  // Creates the entry at `at`, which must not exist yet. The victim is already there; it is either
  // the link's target, a guide to the folder for a helper FIFO, or unused.
  std::function<void(const fs::path& at, const fs::path& victim)> make;
};

std::vector<Hostile> hostile_entries() {
  return {
      {"link to a file elsewhere", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
      {"link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
      {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to a FIFO",
       [](const fs::path& at, const fs::path& victim) {
         const fs::path fifo = victim.parent_path() / "fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         fs::create_symlink(fifo, at);
       }},
  };
}

TEST(SafeFilePosix, NoLinkFifoOrDeviceIsReadOpenedOrWrittenThrough) {
  for (const auto& h : hostile_entries()) {
    SCOPED_TRACE(h.what);
    // A new folder for each entry, since the names inside repeat and creating a link or FIFO fails
    // where one already exists.
    test::TempDir tmp;
    const fs::path victim = tmp.path() / "victim.txt";
    put(victim, "victim");
    const fs::path at = tmp.path() / "state.json";
    h.make(at, victim);

    // The limit of 1 MiB is far above the victim's 6 bytes, so size cannot be the reason for the
    // refusal. A plain blocking open of a FIFO without a writer would hang here.
    auto read = read_regular_file(at, 1 << 20);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, Kind::NotRegular) << read.error().text;
    EXPECT_FALSE(open_regular_for_reading(at).has_value());
    EXPECT_EQ(regular_file_length(at), std::nullopt);
    // Append and Update are tried before Fresh because Fresh replaces the entry, after which there
    // would be a regular file to open.
    EXPECT_FALSE(open_temp_for_writing(at, TempWrite::Append).has_value());
    EXPECT_FALSE(open_temp_for_writing(at, TempWrite::Update).has_value());
    EXPECT_EQ(test::slurp(victim), "victim");

    // A fresh temporary replaces whatever was there, never what it points to.
    auto fresh = open_temp_for_writing(at, TempWrite::Fresh);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    std::fputs("new", *fresh);
    std::fclose(*fresh);
    // is_symlink looks at the name itself, so this shows that the link was replaced and not
    // written through.
    EXPECT_FALSE(fs::is_symlink(at));
    EXPECT_EQ(test::slurp(at), "new");
    EXPECT_EQ(test::slurp(victim), "victim");
  }
}

TEST(SafeFilePosix, NonRegularEntriesAtATemporaryNameAreRemovedThemselves) {
  for (const auto& h : hostile_entries()) {
    SCOPED_TRACE(h.what);
    test::TempDir tmp;
    const fs::path victim = tmp.path() / "victim.txt";
    put(victim, "victim");
    const fs::path at = tmp.path() / "x.download";
    h.make(at, victim);
    // True reports that an entry was removed.
    EXPECT_TRUE(remove_unless_regular(at));
    // symlink_status does not follow links. A plain exists(at) would also be false for a link that
    // is still there but whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(test::slurp(victim), "victim");
  }
}

TEST(SafeFilePosix, ASparseFileFarOverTheLimitIsNotRead) {
  test::TempDir tmp;
  const fs::path p = tmp.path() / "release_sequences.json";
  // 8 GiB in length against a limit of 65536 bytes. The ull suffix matters: 8 << 30 does not fit a
  // 32-bit int.
  test::make_sized_file(p, 8ull << 30);
  auto read = read_regular_file(p, 64 * 1024);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, Kind::TooLarge);
}

TEST(SafeFilePosix, AHardLinkToAFileElsewhereIsNeverAppendedTo) {
  test::TempDir tmp;
  const fs::path victim = tmp.path() / "victim.txt";
  put(victim, "victim");
  const fs::path at = tmp.path() / "x.download";
  // Both names now share one file with a link count of 2. By its type it is a regular file, so
  // only the count tells it from a file of the launcher's own.
  fs::create_hard_link(victim, at);
  EXPECT_EQ(regular_file_length(at), std::nullopt);
  EXPECT_FALSE(open_temp_for_writing(at, TempWrite::Append).has_value());
  // Fresh must put a new file at the name. Truncating the existing one would empty the victim too,
  // even though nothing is written here.
  auto fresh = open_temp_for_writing(at, TempWrite::Fresh);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  std::fclose(*fresh);
  EXPECT_EQ(test::slurp(victim), "victim");
  // Down from 2 to 1: the name `at` was detached from the shared file.
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
}

TEST(SafeFilePosix, FolderLinksOfOtherAccountsAreNamed) {
  test::TempDir tmp;
  const fs::path game = tmp.path() / "game";
  fs::create_directories(game / "real/inner");
  fs::create_directories(tmp.path() / "elsewhere/inner");
  // game/moved/inner now leads to elsewhere/inner, outside the game folder.
  fs::create_directory_symlink(tmp.path() / "elsewhere", game / "moved");
  EXPECT_EQ(foreign_folder_link(game, "real/inner"), std::nullopt);
  EXPECT_EQ(foreign_folder_link(game, "moved/inner"), std::nullopt) << "the account's own link";
  // Parts of the path that do not exist yet are no reason to report a link.
  EXPECT_EQ(foreign_folder_link(game, "not/there/yet"), std::nullopt);
  // The checks above run under any account; those below are skipped without root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another account needs root";
  // lchown changes the owner of the link itself, where chown would follow it and change the folder
  // elsewhere.
  ASSERT_EQ(::lchown((game / "moved").c_str(), 65534, 65534), 0);
  // The result is the path of the link, not the whole path asked about, and it is the same when
  // the link is the last part.
  EXPECT_EQ(foreign_folder_link(game, "moved/inner"), game / "moved");
  EXPECT_EQ(foreign_folder_link(game, "moved"), game / "moved");
  EXPECT_EQ(foreign_folder_link(game, "real/inner"), std::nullopt);
}

}  // namespace
}  // namespace launcher::platform
