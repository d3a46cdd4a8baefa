// Resume after a restart: a launcher process (the admin tool's sync, which
// runs the launcher's update run) killed with SIGKILL in the middle of a large
// file leaves a partial download with its resume record; the next start
// resumes it with "Range" (the server counts the bytes it sends again). A
// partial download whose record does not match the manifest is removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "patcher/update_run.h"
#include "support/counting_server.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

extern char** environ;

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::CountingReleaseServer;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// `launcher-admin sync` in the background, its output in `log`.
pid_t start_sync(const std::string& source, const fs::path& game, const fs::path& log) {
  const std::string admin = std::string(LAUNCHER_BINARY_DIR) + "/launcher-admin";
  std::vector<std::string> argv = {admin, "sync", "--source", source, "--dir", game.string(), "--parallel", "2"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, admin.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::uint64_t length_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct ResumeRelease : ::testing::Test {
  TempDir tmp;
  fs::path rel = tmp.path() / "rel";
  fs::path game = tmp.path() / "game";
  const std::string vast = test::random_bytes(24 * kMiB, 41);

  void SetUp() override {
    // The admin tool reads the player's settings: this test's own, empty folders.
    setenv("APPDATA", (tmp.path() / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (tmp.path() / "local").c_str(), 1);
    write_release(rel, {{"worlds/vast.pak", vast}, {"worlds/small.ini", "small"}});
  }
};

TEST_F(ResumeRelease, ALauncherKilledInTheMiddleOfALargeFileResumesItAtTheNextStart) {
  CountingReleaseServer srv(rel);
  srv.set_pace(2ms);  // about 8 MiB/s at most, so the kill lands mid-file
  srv.start();
  const fs::path partial = game / "worlds/vast.pak.download";

  const pid_t first = start_sync(srv.url(), game, tmp.path() / "first.log");
  ASSERT_GT(first, 0);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (length_of(partial) < 6 * kMiB && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::uint64_t kept = length_of(partial);
  ASSERT_GE(kept, 6 * kMiB);
  ASSERT_LT(kept, 24 * kMiB) << "the file was complete before the kill";
  ASSERT_TRUE(read_resume_record(partial));
  EXPECT_TRUE(read_file(partial) == vast.substr(0, kept));

  // The next start, at full speed.
  srv.set_pace(0ms);
  const std::uint64_t sent_before = srv.file_bytes_sent();
  const std::size_t requests_before = srv.requests().size();
  const pid_t second = start_sync(srv.url(), game, tmp.path() / "second.log");
  ASSERT_GT(second, 0);
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(tmp.path() / "second.log");

  EXPECT_TRUE(read_file(game / "worlds/vast.pak") == vast);
  EXPECT_EQ(read_file(game / "worlds/small.ini"), "small");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(resume_record_path_for(partial)));
  // Only the missing tail went over the wire again (and the small file, if
  // the first run had not finished it).
  const std::uint64_t resent = srv.file_bytes_sent() - sent_before;
  std::printf("[resume] kept %.2f MiB of 24 MiB; sent again %.2f MiB\n", static_cast<double>(kept) / kMiB,
              static_cast<double>(resent) / kMiB);
  EXPECT_LE(resent, 24 * kMiB - kept + 5) << read_file(tmp.path() / "second.log");
  const auto requests = srv.requests();
  bool ranged = false;
  for (std::size_t i = requests_before; i < requests.size(); ++i)
    if (requests[i].path == "game/worlds/vast.pak") {
      EXPECT_EQ(requests[i].range, "bytes=" + std::to_string(kept) + "-");
      ranged = true;
    }
  EXPECT_TRUE(ranged);
  EXPECT_NE(read_file(tmp.path() / "second.log")
                .find("Прерванные загрузки: продолжаются 1, удалены как не подходящие к манифесту 0"),
            std::string::npos);
}

// Cancel is a pause: the run stopped at about half of the large file keeps
// what it has, and the next update asks only for the rest.
TEST_F(ResumeRelease, ACancelledUpdateResumesTheLargeFileWhereItStopped) {
  CountingReleaseServer srv(rel);
  srv.set_pace(2ms);
  srv.start();
  const fs::path partial = game / "worlds/vast.pak.download";
  auto t = make_context(game, srv.url(), 2);
  std::atomic<bool> verified{false};
  std::expected<void, std::string> first;
  std::jthread run([&] { first = run_update(*t.ctx, false, false, {}, {}, verified, {}); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (length_of(partial) < 12 * kMiB && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  t.ctx->cancel->store(true);
  run.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "Операция отменена");

  const std::uint64_t kept = length_of(partial);
  ASSERT_GE(kept, 12 * kMiB);
  ASSERT_LT(kept, 24 * kMiB) << "the file was complete before the cancel";
  EXPECT_TRUE(read_resume_record(partial));
  EXPECT_FALSE(fs::exists(game / "worlds/vast.pak"));

  srv.set_pace(0ms);
  const std::size_t requests_before = srv.requests().size();
  const std::uint64_t sent_before = srv.file_bytes_sent();
  auto second = run_update(*t.ctx, false, false, {}, {}, verified, {});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(read_file(game / "worlds/vast.pak") == vast);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_LE(srv.file_bytes_sent() - sent_before, 24 * kMiB - kept + 5);
  const auto requests = srv.requests();
  std::vector<std::string> vast_ranges;
  for (std::size_t i = requests_before; i < requests.size(); ++i)
    if (requests[i].path == "game/worlds/vast.pak") vast_ranges.push_back(requests[i].range);
  EXPECT_EQ(vast_ranges, std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
  const auto lines = log_lines(t.drain());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Прерванные загрузки: продолжаются 1, удалены как не подходящие к манифесту 0"),
            lines.end());
}

TEST_F(ResumeRelease, APartialDownloadWhoseRecordDoesNotMatchTheManifestIsRemoved) {
  CountingReleaseServer srv(rel);
  srv.start();
  const fs::path partial = game / "worlds/vast.pak.download";
  const fs::path other = game / "worlds/small.ini.download";
  const fs::path orphan = game / "worlds/gone.pak.download.resume";
  // Bytes of an earlier release of vast.pak, and bytes that claim to be a
  // compressed copy of small.ini, which the manifest does not offer.
  write_file(partial, std::string(3 * kMiB, 'o'));
  ASSERT_TRUE(write_resume_record(partial, {"worlds/vast.pak", 24 * kMiB, std::string(64, 'f'), false}));
  write_file(other, "sma");
  FileEntry small{"worlds/small.ini", 5, "", false, std::nullopt, std::nullopt};
  small.sha256 = test::sha256_hex("small");
  ASSERT_TRUE(write_resume_record(other, resume_record_for(small, true)));
  write_file(orphan, "{}");

  auto t = make_context(game, srv.url(), 2);
  std::atomic<bool> verified{false};
  UpdateRunOptions o;
  o.download.processors = 2;
  ASSERT_TRUE(run_update(*t.ctx, false, false, {}, {}, verified, {}, o));
  const auto lines = log_lines(t.drain());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Прерванные загрузки: продолжаются 0, удалены как не подходящие к манифесту 2"),
            lines.end());
  EXPECT_FALSE(fs::exists(orphan));
  // Both files came whole, from their first byte.
  for (const auto& r : srv.requests()) EXPECT_EQ(r.range, "") << r.path;
  EXPECT_EQ(srv.file_bytes_sent(), 24 * kMiB + 5);
  EXPECT_TRUE(read_file(game / "worlds/vast.pak") == vast);
}

TEST(ResumeRecordRules, WhatBelongsToTheManifestFile) {
  const fs::path target = "/g/worlds/a.pak";
  FileEntry plain{"worlds/a.pak", 100, std::string(64, 'a'), false, std::nullopt, std::nullopt};
  FileEntry packed = plain;
  packed.compressed = true;
  packed.compressed_size = 40;
  const auto rec = resume_record_for(plain, false);
  const auto zrec = resume_record_for(packed, true);
  struct Case {
    ResumeRecord record;
    const FileEntry* entry;
    fs::path temp;
    std::uint64_t length;
    bool belongs;
  } cases[] = {
      {rec, &plain, "/g/worlds/a.pak.download", 50, true},
      {rec, &plain, "/g/worlds/a.pak.download", 100, true},
      {rec, &plain, "/g/worlds/a.pak.download", 101, false},      // longer than the file
      {rec, &plain, "/g/worlds/a.pak.download.zst", 50, false},   // wrong name for its kind
      {zrec, &plain, "/g/worlds/a.pak.download.zst", 10, false},  // no compressed copy offered
      {zrec, &packed, "/g/worlds/a.pak.download.zst", 10, true},
      {rec, &packed, "/g/worlds/a.pak.download", 50, true},  // the plain copy of a packed file
      {{"worlds/a.pak", 100, std::string(64, 'b'), false}, &plain, "/g/worlds/a.pak.download", 50, false},
      {{"worlds/a.pak", 99, std::string(64, 'a'), false}, &plain, "/g/worlds/a.pak.download", 50, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(partial_belongs_to(c.record, *c.entry, target, c.temp, c.length), c.belongs) << c.temp << " " << c.length;
  EXPECT_EQ(parse_resume_record(resume_record_text(zrec)), zrec);
  EXPECT_EQ(parse_resume_record("{\"path\": 1}"), std::nullopt);
  EXPECT_EQ(parse_resume_record("not json"), std::nullopt);
}

}  // namespace
}  // namespace launcher::patcher
