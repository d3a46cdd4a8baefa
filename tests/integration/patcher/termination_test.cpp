// SIGTERM and SIGINT end `launcher-admin sync` (the launcher's update run as
// a process) in bounded time in every phase that can last: the manifest
// fetch held by a server that never answers, the check of a 64 GiB file, a
// slow download and the unpacking of a 4 GiB file. The bound is generous
// (10 s); the run itself is given 3 s to stop in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "patcher/manifest.h"
#include "support/counting_server.h"
#include "support/posix/admin_process.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::CountingReleaseServer;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Writes an unsigned manifest of `files` into the release folder.
void write_manifest(const fs::path& rel, std::vector<FileEntry> files) {
  Manifest m;
  m.version = "1.0";
  m.files = std::move(files);
  write_file(rel / "game/manifest.json", serialize_manifest(m));
}

struct Phase {
  const char* name;
  // Prepares the release and the game folder; returns the source to sync from.
  std::function<std::string(const fs::path& tmp, const fs::path& game)> set_up;
  // True once the sync is inside the phase.
  std::function<bool(const fs::path& game, const std::string& output)> inside;
  // Whether the run itself stops within the grace time (its transfers and
  // the unpacking test the cancel flag as they go; a manifest request and the
  // hashing of one file are waited for, so the grace time ends those).
  bool stops_in_order = false;
};

TEST(Termination, SigtermAndSigintEndTheSyncInEveryPhase) {
  // A manifest request that is never answered (the server lets go at the end).
  auto hold = std::make_shared<std::atomic<bool>>(true);
  test::RawHttpServer silent;
  silent.route("/game/manifest.json", [hold](const test::RawRequest&, test::RawConnection&) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (*hold && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  });
  std::unique_ptr<CountingReleaseServer> slow;

  const std::vector<Phase> phases = {
      {"manifest fetch", [&](const fs::path&, const fs::path&) { return silent.base_url(); },
       [&](const fs::path&, const std::string&) { return silent.count("/game/manifest.json") > 0; }},
      {"check of a 64 GiB file",
       [&](const fs::path& tmp, const fs::path& game) {
         write_manifest(tmp / "rel", {test::file_entry("huge.bin", 64 * kGiB, std::string(64, '0'))});
         launcher::test::make_sized_file(game / "huge.bin", 64 * kGiB);
         return (tmp / "rel").string();
       },
       [&](const fs::path&, const std::string& output) { return output.find("[warning]") != std::string::npos; }},
      {"download from a slow server",
       [&](const fs::path& tmp, const fs::path&) {
         const std::string body = test::random_bytes(8 << 20, 3);
         write_file(tmp / "rel/game/slow.bin", body);
         write_manifest(tmp / "rel", {test::file_entry("slow.bin", body.size(), test::sha256_hex(body))});
         slow = std::make_unique<CountingReleaseServer>(tmp / "rel");
         slow->set_pace(50ms);
         slow->start();
         return slow->url();
       },
       [&](const fs::path& game, const std::string&) { return fs::exists(game / "slow.bin.download"); }, true},
      {"unpacking of a 4 GiB file",
       [&](const fs::path& tmp, const fs::path&) {
         // 64 frames of 64 MiB of zeros each: one small compressed file.
         const std::string frame = test::zstd_compress(std::string(64 << 20, '\0'), 1);
         std::string zst;
         for (int i = 0; i < 64; ++i) zst += frame;
         write_file(tmp / "rel/game/zeros.bin.zst", zst);
         write_file(tmp / "rel/game/zeros.bin", "");
         FileEntry e = test::file_entry("zeros.bin", 4 * kGiB, std::string(64, '0'));
         e.compressed = true;
         e.compressed_size = zst.size();
         write_manifest(tmp / "rel", {e});
         return (tmp / "rel").string();
       },
       [&](const fs::path& game, const std::string&) { return fs::exists(game / "zeros.bin.download"); }, true},
  };

  for (const auto& phase : phases) {
    for (int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(phase.name) + (sig == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      TempDir tmp;
      setenv("APPDATA", (tmp.path() / "roaming").c_str(), 1);
      setenv("LOCALAPPDATA", (tmp.path() / "local").c_str(), 1);
      const fs::path game = tmp.path() / "game";
      fs::create_directories(game);
      const std::string source = phase.set_up(tmp.path(), game);
      const fs::path log = tmp.path() / "sync.log";
      const pid_t pid = launcher::test::start_program(std::string(LAUNCHER_BINARY_DIR) + "/launcher-admin",
                                                      {"sync", "--source", source, "--dir", game.string()}, log);
      ASSERT_GT(pid, 0);
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!phase.inside(game, read_file(log)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(phase.inside(game, read_file(log))) << read_file(log);
      // Inside the phase for a moment.
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(::kill(pid, sig), 0);
      const auto signalled = std::chrono::steady_clock::now();
      const auto f = launcher::test::wait_for(pid, 10s, log);
      std::printf("[termination] %s, %s: ended after %.2f s, status %d\n", phase.name,
                  sig == SIGTERM ? "SIGTERM" : "SIGINT",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(),
                  launcher::test::exit_code(f));
      EXPECT_TRUE(f.ended) << "still running 10 s after the signal\n" << f.output;
      EXPECT_EQ(f.output.find("[result] ok"), std::string::npos) << f.output;
      EXPECT_NE(f.output.find("[result] failed"), std::string::npos) << f.output;
      // Stopped in order (1, the run cancelled), or ended by the grace time (128 + the signal).
      if (phase.stops_in_order) {
        EXPECT_EQ(launcher::test::exit_code(f), 1) << f.output;
        EXPECT_NE(f.output.find("[result] failed: Операция отменена"), std::string::npos) << f.output;
      } else if (f.ended && WIFEXITED(f.status) && WEXITSTATUS(f.status) != 1) {
        EXPECT_EQ(WEXITSTATUS(f.status), 128 + sig) << f.output;
      }
    }
  }
  *hold = false;
}

}  // namespace
}  // namespace launcher::patcher
