// The exclusive lock on a lock file against real processes: one holder at a
// time, freed by the kernel when a holder is killed, never inherited by a
// started program, and only ever taken on a regular file.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/platform.h"
#include "support/posix/forked_child.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using Kind = FileLockError::Kind;

// Success also comes back as Other, so the result is only good for comparing with Held.
Kind kind_of(const std::expected<FileLock, FileLockError>& r) { return r ? Kind::Other : r.error().kind; }

// The second try comes from the same process and must fail too. A lock owned by the process as a
// whole, such as a plain fcntl record lock, would be granted again.
TEST(FileLock, OneHolderAtATimeEvenWithinOneProcess) {
  test::TempDir dir;
  const fs::path file = dir.path() / "update.lock";
  auto first = FileLock::try_acquire(file);
  ASSERT_TRUE(first) << first.error().text;
  auto second = FileLock::try_acquire(file);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::Held);

  FileLock moved = std::move(*first);  // the lock goes with the object
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(kind_of(FileLock::try_acquire(file)), Kind::Held);
  moved.release();
  auto third = FileLock::try_acquire(file);
  ASSERT_TRUE(third) << third.error().text;
  // The lock file is still there after a release and a new lock; what is freed is the lock, not
  // the file.
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST(FileLock, AHolderKilledWithSigkillLeavesTheLockFree) {
  test::TempDir dir;
  const fs::path file = dir.path() / "update.lock";
  // The child takes the lock and reports success by its return value. The holder is static because
  // a local one would be destroyed on return and free the lock before the parent looks.
  test::ForkedChild holder([&](int) {
    static std::optional<FileLock> held;  // lives until the child is killed
    auto l = FileLock::try_acquire(file);
    if (l) held = std::move(*l);
    return held.has_value();
  });
  ASSERT_TRUE(holder.ready());
  // The lock must be seen as held before the kill, or getting it afterwards would prove nothing.
  EXPECT_EQ(kind_of(FileLock::try_acquire(file)), Kind::Held);
  holder.kill();
  auto after = FileLock::try_acquire(file);
  EXPECT_TRUE(after) << after.error().text;
}

TEST(FileLock, AProgramStartedByTheHolderDoesNotHoldTheLock) {
  test::TempDir dir;
  const fs::path file = dir.path() / "update.lock";
  const fs::path script = dir.path() / "game.sh";
  // The script leaves a mark once it runs, then turns into a sleep under the same process id, so
  // the program is still alive when the lock is tried again.
  std::ofstream(script) << "#!/bin/sh\necho started > \"$1\"\nexec sleep 20\n";
  fs::permissions(script, fs::perms::owner_all);
  auto lock = FileLock::try_acquire(file);
  ASSERT_TRUE(lock) << lock.error().text;
  auto pid = start_process(script, {(dir.path() / "started").string()}, dir.path());
  ASSERT_TRUE(pid) << pid.error();
  // Waits up to 1000 times 10 ms, 10 seconds. The mark proves that the new program has replaced
  // the forked copy of this process, which may hold the lock's descriptor until then.
  for (int i = 0; i < 1000 && test::slurp(dir.path() / "started").empty(); ++i) ::usleep(10000);
  ASSERT_FALSE(test::slurp(dir.path() / "started").empty());
  lock->release();
  // The program is still sleeping, so this succeeds only if nothing it inherited keeps the lock.
  auto again = FileLock::try_acquire(file);
  EXPECT_TRUE(again) << "the started program kept the lock";
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

TEST(FileLock, OnlyARegularFileIsLockedAndNothingIsFollowed) {
  test::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "kept.txt") << "player data";
  struct Case {
    const char* name;
    // Puts an object that is not a regular file at the lock's path. An ASSERT inside returns from
    // the lambda only, so its failure is recorded but the loop goes on.
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(outside / "kept.txt", p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(outside / "made.txt", p); }},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / (std::string(c.name) + ".lock");
    c.make(file);
    auto lock = FileLock::try_acquire(file);  // a FIFO must not block the open
    ASSERT_FALSE(lock);
    // The kind must not be Held: nobody has the lock, and reporting it as taken would be wrong.
    EXPECT_EQ(lock.error().kind, Kind::Other);
    EXPECT_FALSE(lock.error().text.empty());
  }
  // Looks behind the two links after the loop: the existing target keeps its content, and the
  // dangling link has not caused its target to be created.
  EXPECT_EQ(test::slurp(outside / "kept.txt"), "player data");
  EXPECT_FALSE(fs::exists(outside / "made.txt"));
}

}  // namespace
}  // namespace launcher::platform
