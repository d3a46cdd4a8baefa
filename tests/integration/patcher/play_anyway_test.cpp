// Play while no update source answers: the installed release starts when it
// is the one accepted last and the folder still holds it intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/messages.h"
#include "patcher/installed_release.h"
#include "patcher/update_run.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::SigningKey;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

struct Player {
  TempDir tmp;
  SigningKey key;
  fs::path game = tmp.path() / "game";
  fs::path record = tmp.path() / "data" / "installed.json";
  UpdateRunOptions options() const { return testing_run::recorded_run_options(tmp.path() / "data", record); }
  // One run with Play pressed; how many times the game was started.
  int play(const std::string& source, std::vector<HostEvent>* events = nullptr) const {
    auto t = make_context(game, source);
    t.ctx->config.server.manifest_public_key = key.public_hex;
    std::atomic<bool> verified{false};
    int launches = 0;
    (void)run_update(
        *t.ctx, false, true, GameConfig{}, {{"Main", "http://main.example"}, {"B", "http://b.example"}}, verified,
        [&](const GameConfig&, const EventSender&) { ++launches; }, options());
    if (events) *events = t.drain();
    return launches;
  }
};

const std::vector<std::string> kDownSources = {"http://127.0.0.1:1", "/nonexistent/release/folder"};

TEST(PlayAnyway, StartsTheInstalledReleaseWhenNoSourceAnswers) {
  Player s;
  write_release(s.tmp.path() / "rel", {{"system/client.bin", "client"}, {"maps/a.map", "map"}}, s.key.secret);
  ASSERT_EQ(s.play((s.tmp.path() / "rel").string()), 1);

  for (const auto& down : kDownSources) {
    SCOPED_TRACE(down);
    std::vector<HostEvent> events;
    EXPECT_EQ(s.play(down, &events), 1);
    const auto lines = log_lines(events);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "__qvi18n:launcherPlayAnyway"), lines.end());
    EXPECT_EQ(count_of<ev::UpdateFailed>(events) + count_of<ev::MirrorFailure>(events), 0u);
    EXPECT_EQ(only<ev::StatusText>(events).back().text, "__qvi18n:launcherPlayAnyway");
  }

  // A damaged file: the quick check fails and nothing starts.
  write_file(s.game / "maps/a.map", "MAP");
  std::vector<HostEvent> events;
  EXPECT_EQ(s.play(kDownSources[0], &events), 0);
  EXPECT_EQ(count_of<ev::MirrorFailure>(events), 1u);
  const auto lines = log_lines(events);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Запуск без проверки обновления невозможен");
  }));
}

// A local source that is gone is a source that does not answer, whatever
// words its path holds.
TEST(PlayAnyway, AGoneSourceWhosePathReadsLikeACancelStillPlays) {
  Player s;
  write_release(s.tmp.path() / "rel", {{"a.bin", "one"}}, s.key.secret);
  ASSERT_EQ(s.play((s.tmp.path() / "rel").string()), 1);
  for (const char* name : {"Операция отменена", "загрузка отменена"}) {
    SCOPED_TRACE(name);
    std::vector<HostEvent> events;
    EXPECT_EQ(s.play((s.tmp.path() / name).string(), &events), 1);
    EXPECT_EQ(count_of<ev::UpdateCancelled>(events) + count_of<ev::UpdateFailed>(events), 0u);
    const auto status = only<ev::StatusText>(events);
    EXPECT_FALSE(status.empty());
    if (!status.empty()) { EXPECT_EQ(status.back().text, "__qvi18n:launcherPlayAnyway"); }
  }
}

TEST(PlayAnyway, ALaterReleaseAcceptedButNotInstalledBlocksIt) {
  Player s;
  write_release(s.tmp.path() / "rel", {{"a.bin", "one"}}, s.key.secret);
  ASSERT_EQ(s.play((s.tmp.path() / "rel").string()), 1);
  // A later release is accepted, but one of its files never arrives (it is
  // not in the release folder), so the run fails.
  auto v2 = write_release(s.tmp.path() / "rel2", {{"a.bin", "two"}, {"b.bin", "new"}}, s.key.secret);
  ASSERT_TRUE(v2.files.size() == 2);
  fs::remove(s.tmp.path() / "rel2" / "game" / "b.bin");
  EXPECT_EQ(s.play((s.tmp.path() / "rel2").string()), 0);
  EXPECT_EQ(s.play(kDownSources[0]), 0);
  // Never installed completely: nothing to play without a source.
  Player fresh;
  EXPECT_EQ(fresh.play(kDownSources[0]), 0);
}

TEST(PlayAnyway, ACancelOrAnotherFailureIsNoReasonToPlay) {
  Player s;
  write_release(s.tmp.path() / "rel", {{"a.bin", "one"}}, s.key.secret);
  ASSERT_EQ(s.play((s.tmp.path() / "rel").string()), 1);
  // A manifest whose signature is wrong is no missing source.
  write_release(s.tmp.path() / "bad", {{"a.bin", "one"}}, SigningKey().secret);
  EXPECT_EQ(s.play((s.tmp.path() / "bad").string()), 0);
}

}  // namespace
}  // namespace launcher::patcher
