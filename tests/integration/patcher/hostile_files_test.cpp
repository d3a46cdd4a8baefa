// What another account or a broken disk may leave at the names the launcher
// uses for its own files: symbolic links to files elsewhere, FIFOs, a link to
// /dev/zero, a sparse file of 8 GiB, folder links. Each case sets one up in a
// real game folder (or per-user folder) and runs `launcher-admin sync`, the
// launcher's own update run, as a real process with a deadline: it must end,
// write nothing outside the game folder, never leave a link as a game file,
// and stay small in memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "support/published_release.h"
#include "support/counting_server.h"
#include "support/posix/admin_process.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::CountingReleaseServer;
using launcher::test::dead_pid;
using launcher::test::exit_code;
using launcher::test::Finished;
using launcher::test::TempDir;
using launcher::test::wait_for;
using namespace testing_run;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The admin tool of this build.
pid_t start_admin(const std::vector<std::string>& args, const fs::path& log) {
  return launcher::test::start_program(std::string(LAUNCHER_BINARY_DIR) + "/launcher-admin", args, log);
}

// The name a whole-file write of process `pid` gives its temporary file.
fs::path write_temp(const fs::path& file, pid_t pid, int n) {
  fs::path tmp = file;
  tmp += ".tmp." + std::to_string(pid) + "." + std::to_string(n);
  return tmp;
}

// The release every case updates to: one compressed file, one that is not,
// and a small one; published and signed by the admin tool with a release number.
struct Release {
  TempDir tmp;
  fs::path rel = tmp.path() / "rel";
  std::string key_hex;
  std::string big, raw;

  Release() {
    const fs::path client = tmp.path() / "client";
    // Text that compresses to about half.
    for (int i = 0; big.size() < 2 * kMiB; ++i)
      big += "line " + std::to_string(i) + " " + test::sha256_hex(std::to_string(i)).substr(0, 20) + "\n";
    raw = test::random_bytes(512 * 1024, 7);
    write_file(client / "packs/big.pak", big);
    write_file(client / "packs/raw.bin", raw);
    write_file(client / "small.ini", "small");
    const fs::path log = tmp.path() / "publish.log";
    auto ok = [&](std::vector<std::string> args) {
      const auto f = wait_for(start_admin(args, log), 60s, log);
      return exit_code(f) == 0;
    };
    if (!ok({"keygen", "--out", (tmp.path() / "keys").string()})) return;
    key_hex = std::string(read_file(log).substr(0, 64));
    ok({"publish", "--game", client.string(), "--out", rel.string(), "--key",
        (tmp.path() / "keys/manifest.key").string(), "--version", "1.0", "--sequence", "5", "--no-chunks"});
  }
};

struct HostileFiles : ::testing::Test {
  static inline Release* release = nullptr;
  static void SetUpTestSuite() { release = new Release(); }
  static void TearDownTestSuite() {
    delete release;
    release = nullptr;
  }

  TempDir tmp;
  fs::path game = tmp.path() / "game";
  fs::path outside = tmp.path() / "outside";
  fs::path roaming = tmp.path() / "roaming";
  fs::path local = tmp.path() / "local";
  fs::path victim = outside / "victim.txt";
  const std::string victim_text = "the player's own file, elsewhere";

  void SetUp() override {
    ASSERT_FALSE(release->key_hex.empty()) << read_file(release->tmp.path() / "publish.log");
    ASSERT_TRUE(fs::exists(launcher::test::published_file(release->rel, "packs/big.pak.zst")));
    setenv("APPDATA", roaming.c_str(), 1);
    setenv("LOCALAPPDATA", local.c_str(), 1);
    fs::create_directories(game / "packs");
    fs::create_directories(roaming / "OrvaneLauncher");
    fs::create_directories(local / "OrvaneLauncher");
    write_file(victim, victim_text);
  }

  Finished sync(const std::string& source, std::chrono::seconds deadline = 30s) {
    const fs::path log = tmp.path() / ("sync" + std::to_string(++runs_) + ".log");
    const pid_t pid = start_admin(
        {"sync", "--source", source, "--dir", game.string(), "--key", release->key_hex, "--parallel", "2"}, log);
    return wait_for(pid, deadline, log);
  }

  // The game folder as the release has it, with no link for a file.
  void expect_release_installed(const fs::path& packs) {
    EXPECT_FALSE(fs::is_symlink(packs / "big.pak"));
    EXPECT_FALSE(fs::is_symlink(packs / "raw.bin"));
    EXPECT_TRUE(read_file(packs / "big.pak") == release->big);
    EXPECT_TRUE(read_file(packs / "raw.bin") == release->raw);
    EXPECT_EQ(read_file(game / "small.ini"), "small");
  }

 private:
  int runs_ = 0;
};

void make_link(const fs::path& to, const fs::path& at) {
  std::error_code ec;
  fs::create_symlink(to, at, ec);
  ASSERT_FALSE(ec) << ec.message();
}

void make_fifo(const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at; }

// A partial download with a record that belongs to the release's raw.bin, so
// the clean-up keeps it and reads its record.
void partial_raw(const fs::path& game, const std::string& raw) {
  write_file(game / "packs/raw.bin.download", raw.substr(0, 1000));
}

TEST_F(HostileFiles, NothingAtATemporaryOrStateNameIsFollowedBlockedOnOrReadWithoutBound) {
  CountingReleaseServer srv(release->rel);
  srv.start();
  const fs::path packs = game / "packs";
  const fs::path sequences = local / "OrvaneLauncher/release_sequences.json";
  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::vector<fs::path> gone;  // names whose hostile entry must be gone afterwards
  };
  const std::vector<Case> cases = {
      {"link at the .download of a plain file",
       [&] { make_link(victim, packs / "raw.bin.download"); },
       {packs / "raw.bin.download"}},
      {"link at the .download.zst of a compressed file",
       [&] { make_link(victim, packs / "big.pak.download.zst"); },
       {packs / "big.pak.download.zst"}},
      {"link at the .download an unpacked copy is written to",
       [&] { make_link(victim, packs / "big.pak.download"); },
       {packs / "big.pak.download"}},
      {"FIFO at the .download of a plain file",
       [&] { make_fifo(packs / "raw.bin.download"); },
       {packs / "raw.bin.download"}},
      {"FIFO at the .download an unpacked copy is written to",
       [&] { make_fifo(packs / "big.pak.download"); },
       {packs / "big.pak.download"}},
      {"FIFO as a resume record",
       [&] {
         partial_raw(game, release->raw);
         make_fifo(packs / "raw.bin.download.resume");
       },
       {packs / "raw.bin.download.resume"}},
      {"link to /dev/zero as a resume record",
       [&] {
         partial_raw(game, release->raw);
         make_link("/dev/zero", packs / "raw.bin.download.resume");
       },
       {packs / "raw.bin.download.resume"}},
      {"sparse 8 GiB file as a resume record",
       [&] {
         partial_raw(game, release->raw);
         launcher::test::make_sized_file(packs / "raw.bin.download.resume", 8192 * kMiB);
       },
       {packs / "raw.bin.download.resume"}},
      {"link to an outside file as a resume record",
       [&] {
         partial_raw(game, release->raw);
         make_link(victim, packs / "raw.bin.download.resume");
       },
       {packs / "raw.bin.download.resume"}},
      {"FIFO as release_sequences.json", [&] { make_fifo(sequences); }, {}},
      {"link to /dev/zero as release_sequences.json", [&] { make_link("/dev/zero", sequences); }, {}},
      {"sparse 8 GiB release_sequences.json", [&] { launcher::test::make_sized_file(sequences, 8192 * kMiB); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game);
    fs::create_directories(packs);
    std::error_code ec;
    fs::remove(sequences, ec);
    write_file(victim, victim_text);
    c.set_up();
    const auto f = sync(srv.url());
    EXPECT_TRUE(f.ended) << "still running after 30 s\n" << f.output;
    EXPECT_EQ(exit_code(f), 0) << f.output.substr(0, 4000);
    EXPECT_LT(f.max_rss_kib, 512 * 1024) << "peak memory";
    std::printf("[hostile] %s: peak %.1f MiB\n", c.what, static_cast<double>(f.max_rss_kib) / 1024);
    expect_release_installed(packs);
    EXPECT_TRUE(read_file(victim) == victim_text)
        << "written through a link (" << fs::file_size(victim) << " bytes now)";
    for (const auto& p : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs / "raw.bin.download")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs / "big.pak.download")));
    // The release number was remembered in a regular file of the launcher's own.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sequences)));
  }
}

TEST_F(HostileFiles, AFolderLinkOfAnotherAccountIsNotWrittenThroughOneOfThePlayersOwnIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another account needs root";
  CountingReleaseServer srv(release->rel);
  srv.start();
  const fs::path elsewhere = outside / "packs";
  fs::create_directories(elsewhere);
  fs::remove_all(game / "packs");
  make_link(elsewhere, game / "packs");
  // Made by the account "nobody".
  ASSERT_EQ(::lchown((game / "packs").c_str(), 65534, 65534), 0);

  auto f = sync(srv.url());
  ASSERT_TRUE(f.ended) << f.output;
  EXPECT_EQ(exit_code(f), 1) << f.output;
  const std::string named = "Папка " + (game / "packs").string() + " — ссылка, созданная другой учётной записью";
  EXPECT_NE(f.output.find(named + "; файл packs/big.pak через неё не записывается"), std::string::npos) << f.output;
  EXPECT_NE(f.output.find(named + "; файл packs/raw.bin через неё не записывается"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through another account's link";
  EXPECT_EQ(read_file(game / "small.ini"), "small");

  // The same link made by the player (here: this process's own account) is
  // a folder moved to another disk, and works.
  ASSERT_EQ(::lchown((game / "packs").c_str(), ::geteuid(), ::getegid()), 0);
  f = sync(srv.url());
  ASSERT_TRUE(f.ended) << f.output;
  EXPECT_EQ(exit_code(f), 0) << f.output;
  EXPECT_TRUE(fs::is_symlink(game / "packs"));
  expect_release_installed(elsewhere);
}

// A killed launcher leaves the temporary files of its whole-file writes: a
// resume record's beside a download, the verification cache's and the
// settings' in the per-user folders. The next run removes those of processes
// that no longer run (and leaves a running one's alone).
TEST_F(HostileFiles, WriteTemporariesOfAKilledLauncherAreRemovedAtTheNextRun) {
  CountingReleaseServer srv(release->rel);
  srv.start();
  const pid_t dead = dead_pid();
  const std::vector<fs::path> left = {
      write_temp(game / "packs/raw.bin.download.resume", dead, 0),
      write_temp(game / "packs/big.pak.download.zst.resume", dead, 3),
      write_temp(local / "OrvaneLauncher/file_state_cache.json", dead, 12),
      write_temp(local / "OrvaneLauncher/release_sequences.json", dead, 1),
      write_temp(roaming / "OrvaneLauncher/launcher_settings.toml", dead, 2),
      write_temp(roaming / "OrvaneLauncher/feed_seen.json", dead, 0),
  };
  for (const auto& p : left) write_file(p, "half a write");
  // A write still in progress, by a process that runs: this test's own.
  const fs::path running = write_temp(local / "OrvaneLauncher/file_state_cache.json", ::getpid(), 9);
  write_file(running, "being written");

  const auto f = sync(srv.url());
  ASSERT_TRUE(f.ended) << f.output;
  EXPECT_EQ(exit_code(f), 0) << f.output;
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(running));
  EXPECT_NE(f.output.find("Удалены старые временные файлы: 2"), std::string::npos) << f.output;
  expect_release_installed(game / "packs");
}

// A run that ends after a compressed file was fetched and unpacked but before
// it was put in place (here the place is taken by a folder in the meantime,
// which makes the replacement fail and ends the run, as a kill would) keeps
// the unpacked file with its record: the next run checks it and installs it
// without fetching anything of it again.
TEST_F(HostileFiles, AFileUnpackedBeforeTheRunEndedIsInstalledByTheNextRunWithoutFetching) {
  CountingReleaseServer srv(release->rel);
  srv.set_pace(20ms);  // the compressed copy takes a few seconds
  srv.start();
  const fs::path target = game / "packs/big.pak";
  const fs::path log = tmp.path() / "first.log";
  const pid_t first = start_admin(
      {"sync", "--source", srv.url(), "--dir", game.string(), "--key", release->key_hex, "--parallel", "1"}, log);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto asked_for_zst = [&] {
    for (const auto& r : srv.requests())
      if (r.path == launcher::test::live_files_folder(release->rel) + "/packs/big.pak.zst") return true;
    return false;
  };
  while (!asked_for_zst() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(asked_for_zst());
  fs::create_directories(target / "in-the-way");
  auto f = wait_for(first, 60s, log);
  ASSERT_TRUE(f.ended) << f.output;
  ASSERT_EQ(exit_code(f), 1) << f.output;
  ASSERT_NE(f.output.find("Ошибка замены файла"), std::string::npos) << f.output;
  const fs::path unpacked = game / "packs/big.pak.download";
  ASSERT_TRUE(read_file(unpacked) == release->big) << f.output;

  fs::remove_all(target);
  srv.set_pace(0ms);
  const auto before = srv.requests().size();
  f = sync(srv.url());
  ASSERT_TRUE(f.ended) << f.output;
  EXPECT_EQ(exit_code(f), 0) << f.output;
  expect_release_installed(game / "packs");
  const auto requests = srv.requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].path.find("packs/big.pak"), std::string::npos) << requests[i].path;
  EXPECT_NE(f.output.find("Распакованный файл packs/big.pak уже на диске, проверяется без загрузки"), std::string::npos)
      << f.output;
  EXPECT_FALSE(fs::exists(unpacked));
  EXPECT_FALSE(fs::exists(resume_record_path_for(unpacked)));
}

}  // namespace
}  // namespace launcher::patcher
