// Disk space first: an update whose files do not fit on the game folder's
// file system (a small tmpfs made by the test) stops before any file byte is
// fetched, with the translated message.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "patcher/disk_space.h"
#include "core/messages.h"
#include "patcher/scheduler.h"
#include "patcher/update_run.h"
#include "support/counting_server.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using launcher::test::CountingReleaseServer;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// An 8 MiB tmpfs on a folder, unmounted at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8m") == 0) mounted_ = true;
    else why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(DiskSpace, AGameFolderOnASmallFileSystemGetsTheMessageBeforeAnyDownload) {
  TempDir tmp;
  const fs::path game = tmp.path() / "small";
  SmallFileSystem small(game);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why();

  // 6 MiB each: either alone would fit, both together do not.
  write_release(tmp.path() / "rel",
                {{"worlds/north.pak", std::string(6 * kMiB, 'n')}, {"worlds/south.pak", std::string(6 * kMiB, 's')}});
  CountingReleaseServer srv(tmp.path() / "rel");
  srv.start();
  auto t = make_context(game, srv.url(), 4);
  std::atomic<bool> verified{false};
  UpdateRunOptions o;
  o.download.processors = 4;
  auto r = run_update(*t.ctx, false, false, {}, {}, verified, {}, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Not enough disk space for the update: 12.00 MB needed, ")) << r.error();
  EXPECT_NE(r.error().find(" free on the drive of " + game.string() + "."), std::string::npos) << r.error();
  const auto events = t.drain();
  ASSERT_EQ(only<ev::UpdateFailed>(events).size(), 1u);
  // Only the manifest was asked for.
  EXPECT_EQ(srv.file_bytes_sent(), 0u);
  for (const auto& req : srv.requests()) EXPECT_EQ(req.path, "game/manifest.json");
  EXPECT_FALSE(fs::exists(game / "worlds/north.pak.download"));

  // In Russian for a Russian player.
  auto s = t.ctx->settings->get();
  s.language = "ru";
  t.ctx->settings->set(s);
  r = run_update(*t.ctx, false, false, {}, {}, verified, {}, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Недостаточно места на диске для обновления: нужно 12.00 MB, свободно "))
      << r.error();
}

// The disk fills up while the files come (another program writes there, or
// the check before the update could not read the free space): the first
// write that finds it full ends the phase, and nothing more is fetched.
TEST(DiskSpace, AFullDiskDuringTheDownloadEndsThePhaseWithTheMessage) {
  TempDir tmp;
  const fs::path game = tmp.path() / "small";
  SmallFileSystem small(game);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why();

  const auto manifest = write_release(tmp.path() / "rel", {{"maps/east.pak", std::string(5 * kMiB, 'e')},
                                                           {"maps/west.pak", std::string(5 * kMiB, 'w')},
                                                           {"maps/high.pak", std::string(5 * kMiB, 'h')},
                                                           {"maps/deep.pak", std::string(5 * kMiB, 'd')}});
  CountingReleaseServer srv(tmp.path() / "rel");
  srv.start();
  auto t = make_context(game, srv.url(), 2);
  SchedulerOptions o;
  o.processors = 4;
  o.retry_unit = std::chrono::milliseconds(1);
  o.verify_retry_pause = std::chrono::milliseconds(1);
  const auto r = download_files(*t.ctx, manifest, manifest.files, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Not enough disk space for the update: ")) << r.error();
  EXPECT_NE(r.error().find(" free on the drive of " + game.string() + "."), std::string::npos) << r.error();
  // At most one request per file, no retries, and not much more than the disk holds.
  EXPECT_LE(srv.requests().size(), manifest.files.size());
  EXPECT_LE(srv.file_bytes_sent(), 4 * 5 * kMiB);
  for (const auto& line : log_lines(t.drain())) EXPECT_EQ(line.find("Попытка"), std::string::npos) << line;
}

TEST(DiskSpace, NeededSpaceCountsTemporaryCopiesThatExistAtTheSameTime) {
  struct Case {
    std::vector<PlannedWrite> plan;
    unsigned parallel;
    std::uint64_t needed;
  } cases[] = {
      {{}, 4, 0},
      // New files: every byte stays.
      {{{100, 0}, {50, 0}}, 4, 150},
      // A compressed copy (30) and the plain file (100) replacing an old file of
      // 90: 130 at the peak, 10 once in place.
      {{{130, 120}}, 1, 130},
      // Two such files, one at a time: the first one's growth plus the second
      // one's peak.
      {{{130, 120}, {130, 120}}, 1, 10 + 130},
      {{{130, 120}, {130, 120}}, 2, 260},
      // A smaller new file frees space, which is not counted on in advance.
      {{{40, 100}, {100, 0}}, 1, 100 + 40},
  };
  for (const auto& c : cases) EXPECT_EQ(space_needed(c.plan, c.parallel), c.needed);
}

TEST(DiskSpace, PlanCountsWhatAKeptPartialDownloadAlreadyHolds) {
  TempDir tmp;
  const fs::path game = tmp.path() / "game";
  write_file(game / "a.pak", std::string(90, 'o'));
  write_file(game / "b.pak.download", std::string(40, 'p'));
  FileEntry a{"a.pak", 100, std::string(64, 'a'), true, 30, std::nullopt};
  FileEntry b{"b.pak", 100, std::string(64, 'b'), false, std::nullopt, std::nullopt};
  const auto plan = plan_writes(game, {a, b});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].temp_bytes, 130u);
  EXPECT_EQ(plan[0].freed_after, 120u);
  EXPECT_EQ(plan[1].temp_bytes, 60u);
  EXPECT_EQ(plan[1].freed_after, 0u);
  EXPECT_EQ(existing_folder_of(game / "not/yet/here"), fs::absolute(game));
}

}  // namespace
}  // namespace launcher::patcher
