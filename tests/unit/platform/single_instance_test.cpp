// One launcher per per-user folder, between real processes: a later start
// finds the first and has it present its window; the lock goes with a killed
// first start; a holder that never answers ends the later start with an error.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/single_instance.h"
#include "support/posix/forked_child.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A forked first start: holds the instance at `lock` and writes 'p' to its
// pipe for every present request, until it is killed.
class FirstStart : public test::ForkedChild {
 public:
  explicit FirstStart(const fs::path& lock)
      : ForkedChild([&](int out) {
          static std::unique_ptr<PrimaryInstance> held;  // lives until the child is killed
          auto claimed = claim_primary_instance(lock, [out] { (void)!::write(out, "p", 1); });
          if (claimed) held = std::move(*claimed);
          return held != nullptr;
        }) {}
  // Whether one present request arrived within 5 s.
  bool presented() { return next_byte(5s) == 'p'; }
};

TEST(SingleInstance, ALaterStartAsksTheFirstToPresentAndTakesOverWhenItIsKilled) {
  test::TempDir dir;
  const fs::path lock = dir.path() / "OrvaneLauncher" / "launcher_instance.lock";
  fs::create_directories(lock.parent_path());
  FirstStart first(lock);
  ASSERT_TRUE(first.ready());

  auto claimed = claim_primary_instance(lock, [] {});
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(*claimed, nullptr);  // held by the first start
  auto asked = ask_primary_to_present(lock, 2s);
  EXPECT_TRUE(asked) << asked.error();
  EXPECT_TRUE(first.presented());

  auto second = app::claim_single_instance(lock, [] {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->role, app::InstanceClaim::Role::Second);
  EXPECT_TRUE(first.presented());

  // Killed, it leaves its socket file behind; the next start takes over.
  first.kill();
  std::atomic<int> presents{0};
  auto next = app::claim_single_instance(lock, [&] { ++presents; });
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role, app::InstanceClaim::Role::First);
  ASSERT_NE(next->instance, nullptr);
  EXPECT_TRUE(next->note.empty()) << next->note;
  auto again = ask_primary_to_present(lock, 2s);
  EXPECT_TRUE(again) << again.error();
  EXPECT_EQ(presents.load(), 1);
}

TEST(SingleInstance, AFolderPathTooLongForASocketAddressWorksAllTheSame) {
  test::TempDir dir;
  fs::path folder = dir.path();
  while (folder.string().size() < 150) folder /= "a-rather-long-folder-name";
  fs::create_directories(folder);
  const fs::path lock = folder / "launcher_instance.lock";
  std::atomic<int> presents{0};
  auto first = claim_primary_instance(lock, [&] { ++presents; });
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);
  auto asked = ask_primary_to_present(lock, 2s);
  EXPECT_TRUE(asked) << asked.error();
  EXPECT_EQ(presents.load(), 1);
}

TEST(SingleInstance, AHolderThatNeverAnswersEndsTheLaterStartWithAnError) {
  test::TempDir dir;
  const fs::path lock = dir.path() / "launcher_instance.lock";
  auto held = FileLock::try_acquire(lock);  // the lock without a listener
  ASSERT_TRUE(held) << held.error().text;
  const auto begin = std::chrono::steady_clock::now();
  auto claim = app::claim_single_instance(
      lock, [] {}, 300ms);
  ASSERT_FALSE(claim);
  EXPECT_TRUE(claim.error().starts_with("Лаунчер уже запущен, но не отвечает: ")) << claim.error();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

TEST(SingleInstance, WithoutAPerUserFolderTheLauncherStartsAlone) {
  auto claim = app::claim_single_instance(std::nullopt, [] {});
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->role, app::InstanceClaim::Role::First);
  EXPECT_EQ(claim->instance, nullptr);
  EXPECT_FALSE(claim->note.empty());
}

}  // namespace
}  // namespace launcher::platform
