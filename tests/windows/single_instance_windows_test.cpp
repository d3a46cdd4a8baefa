// The lock on a lock file and the single instance of the Windows platform
// layer between real processes (under Wine in CI): one holder at a time, freed
// when the holder is terminated; a later start reaches the first through its
// named pipe and has it present its window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/single_instance.h"
#include "core/utf8_path.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProbe = path_from_utf8(LAUNCHER_BINARY_DIR) / "tests" / "windows_probe_old.exe";

// The probe in `dir` with `args`, terminated (as a kill would) on request or at the end.
class Probe {
 public:
  Probe(const fs::path& dir, const std::vector<std::string>& args) {
    auto id = platform::start_process(kProbe, args, dir);
    EXPECT_TRUE(id) << id.error();
    if (id) process_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(*id));
  }
  ~Probe() { kill(); }
  void kill() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

// The content of `p` once it has some (up to 30 s).
std::string wait_for_text(const fs::path& p) {
  for (int i = 0; i < 3000; ++i) {
    std::string s = test::slurp(p);
    if (!s.empty()) return s;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

TEST(WindowsFileLock, HeldByAnotherProcessUntilItIsTerminated) {
  test::TempDir dir;
  const fs::path file = dir.path() / path_from_utf8("папка игры.lock");
  auto own = platform::FileLock::try_acquire(file);
  ASSERT_TRUE(own) << own.error().text;
  auto again = platform::FileLock::try_acquire(file);  // a second handle of this process
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, platform::FileLockError::Kind::Held);
  own->release();

  Probe holder(dir.path(), {"lock", path_to_utf8(file)});
  ASSERT_EQ(wait_for_text(dir.path() / "locked.txt"), "yes");
  auto refused = platform::FileLock::try_acquire(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, platform::FileLockError::Kind::Held);
  holder.kill();
  auto after = platform::FileLock::try_acquire(file);
  EXPECT_TRUE(after) << after.error().text;
}

TEST(WindowsSingleInstance, ALaterStartAsksTheFirstToPresentAndTakesOverWhenItIsTerminated) {
  test::TempDir dir;
  const fs::path lock = dir.path() / "OrvaneLauncher" / "launcher_instance.lock";
  fs::create_directories(lock.parent_path());
  Probe first(dir.path(), {"instance", path_to_utf8(lock)});
  ASSERT_EQ(wait_for_text(dir.path() / "claimed.txt"), "first");

  auto claimed = platform::claim_primary_instance(lock, [] {});
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(*claimed, nullptr);
  auto asked = platform::ask_primary_to_present(lock, 2s);
  EXPECT_TRUE(asked) << asked.error();
  EXPECT_EQ(wait_for_text(dir.path() / "presented.txt"), "present\n");

  auto second = app::claim_single_instance(lock, [] {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->role, app::InstanceClaim::Role::Second);

  first.kill();
  std::atomic<int> presents{0};
  auto next = app::claim_single_instance(lock, [&] { ++presents; });
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role, app::InstanceClaim::Role::First);
  ASSERT_NE(next->instance, nullptr);
  auto mine = platform::ask_primary_to_present(lock, 2s);
  EXPECT_TRUE(mine) << mine.error();
  EXPECT_EQ(presents.load(), 1);
}

}  // namespace
}  // namespace launcher
