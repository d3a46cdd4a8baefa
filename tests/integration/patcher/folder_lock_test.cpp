// One update at a time per game folder: a run that finds the folder's lock
// held (here by a handle of the test's own, which the lock refuses like any
// other holder) touches nothing and says why, or waits for the holder when
// asked to, and can be cancelled while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/messages.h"
#include "patcher/update_run.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using namespace testing_run;
namespace fs = std::filesystem;

const std::vector<UpdateMirrorEntry> kTwoMirrors = {{"Main", "http://main.example"},
                                                    {"Reserve", "http://reserve.example"}};

struct HeldFolder {
  explicit HeldFolder(const fs::path& game) {
    fs::create_directories(game);
    auto l = platform::FileLock::try_acquire(game / ".launcher_update.lock");
    EXPECT_TRUE(l) << l.error().text;
    if (l) lock = std::move(*l);
  }
  platform::FileLock lock;
};

// Waits up to 10 s for a LogLine containing `part`; every event seen is kept.
bool saw_line(testing_run::ContextWithEvents& t, std::string_view part, std::vector<HostEvent>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto e = t.events.recv_for(50ms);
    if (!e) continue;
    seen.push_back(*e);
    if (const auto* l = std::get_if<ev::LogLine>(&*e); l && l->text.find(part) != std::string::npos) return true;
  }
  return false;
}

class FolderLock : public ::testing::Test {
 protected:
  void SetUp() override {
    write_release(tmp.path() / "rel", {{"a.bin", "new content"}, {"sub/b.bin", "b"}});
    game = tmp.path() / "game";
    write_file(game / "a.bin", "old");
    write_file(game / "a.bin.download", "stale part");
  }
  test::TempDir tmp;
  fs::path game;
  std::atomic<bool> verified{false};
};

TEST_F(FolderLock, ARunThatFindsTheFolderHeldChangesNothingAndSaysWhy) {
  HeldFolder other(game);
  auto t = make_context(game, (tmp.path() / "rel").string());
  auto r = run_update(*t.ctx, false, true, {}, kTwoMirrors, verified, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("уже обновляет другой запуск (окно лаунчера или launcher-admin sync)"), std::string::npos)
      << r.error();
  EXPECT_NE(r.error().find(fs::absolute(game).string()), std::string::npos) << r.error();
  auto events = t.drain();
  ASSERT_EQ(count_of<ev::UpdateFailed>(events), 1u);  // the player's text, never a mirror choice
  EXPECT_EQ(only<ev::UpdateFailed>(events)[0].error, r.error());
  EXPECT_EQ(count_of<ev::MirrorFailure>(events), 0u);
  EXPECT_FALSE(verified.load());
  // Not even the clean-up ran: the other run's temporary file is its own.
  EXPECT_EQ(read_file(game / "a.bin.download"), "stale part");
  EXPECT_EQ(read_file(game / "a.bin"), "old");
  EXPECT_FALSE(fs::exists(game / "sub"));

  other.lock.release();
  auto next = run_update(*t.ctx, false, false, {}, kTwoMirrors, verified, {});
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(read_file(game / "a.bin"), "new content");
  EXPECT_FALSE(fs::exists(game / "a.bin.download"));
  // The lock file stays (removing it would race with the next locker); the
  // run's own lock is gone with the run.
  EXPECT_TRUE(fs::is_regular_file(game / ".launcher_update.lock"));
  EXPECT_TRUE(platform::FileLock::try_acquire(game / ".launcher_update.lock"));
}

TEST_F(FolderLock, AWaitingRunGoesOnWhenTheOtherEndsOrStopsWhenCancelled) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    HeldFolder other(game);
    auto t = make_context(game, (tmp.path() / "rel").string());
    UpdateRunOptions options;
    options.folder_busy = FolderBusy::Wait;
    std::expected<void, std::string> r;
    std::jthread run([&] { r = run_update(*t.ctx, false, false, {}, {}, verified, {}, options); });
    std::vector<HostEvent> seen;
    ASSERT_TRUE(saw_line(t, "обновляет другой запуск: ждём его окончания", seen));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read_file(game / "a.bin"), "old");  // still waiting
    if (cancel) t.ctx->cancel->store(true);
    else other.lock.release();
    run.join();
    for (auto& e : t.drain()) seen.push_back(std::move(e));
    if (cancel) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("отменена"), std::string::npos) << r.error();
      EXPECT_EQ(count_of<ev::UpdateCancelled>(seen), 1u);
      EXPECT_EQ(read_file(game / "a.bin"), "old");
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(read_file(game / "a.bin"), "new content");
      EXPECT_EQ(read_file(game / "sub/b.bin"), "b");
    }
  }
}

}  // namespace
}  // namespace launcher::patcher
