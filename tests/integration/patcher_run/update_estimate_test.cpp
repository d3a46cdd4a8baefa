// The start-up check against a real release folder: what an update would
// cost, and nothing written into the game folder.
#include "patcher/update_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using launcher::test::SigningKey;
using launcher::test::TempDir;
using testing_run::log_lines;
using testing_run::make_context;
using testing_run::only;
using testing_run::read_file;
using testing_run::write_file;
using testing_run::write_release;
namespace fs = std::filesystem;

TEST(StartUpCheck, ShowsWhatAnUpdateWouldCostAndFetchesNothing) {
  TempDir tmp;
  const SigningKey key;
  // The map orders the manifest by path. Only a.bin is large, so the expected total shows whether
  // it was counted.
  write_release(tmp.path() / "rel", {{"a.bin", std::string(2048, 'a')}, {"b.bin", "bee"}, {"c.bin", "sea"}},
                key.secret);
  const fs::path game = tmp.path() / "game";
  write_file(game / "c.bin", "sea");
  // Of the three released files, c.bin already matches, a.bin has other content and b.bin is
  // missing, so two need an update.
  write_file(game / "a.bin", "old");
  LocalCheckOptions options;
  // Keeps the cache inside the temporary folder; both checks below use the same one.
  options.cache_path = tmp.path() / "cache.json";

  auto t = make_context(game, (tmp.path() / "rel").string());
  t.ctx->config.server.manifest_public_key = key.public_hex;
  t.ctx->settings->set(LauncherSettings{8, true, "en", ""});
  report_update_at_start(*t.ctx, options);
  auto events = t.drain();
  auto status = only<ev::StatusText>(events);
  ASSERT_FALSE(status.empty());
  // 2048 bytes for a.bin and 3 for b.bin make 2051, which is 2.00 KB after rounding; c.bin adds
  // nothing.
  EXPECT_EQ(status.back().text, "Update available: 2 files, 2.00 KB to download");
  EXPECT_EQ(read_file(game / "a.bin"), "old") << "nothing is downloaded";
  EXPECT_FALSE(fs::exists(game / "b.bin"));
  // The sum is zero only if both counts are, so no file was started and no update completed.
  EXPECT_EQ(only<ev::UpdateCompleted>(events).size() + only<ev::FileStarted>(events).size(), 0u);

  // Writes the released content by hand, standing in for the update that the first check did not
  // make.
  write_file(game / "a.bin", std::string(2048, 'a'));
  write_file(game / "b.bin", "bee");
  report_update_at_start(*t.ctx, options);
  // The first drain emptied the channel, so these statuses come from the second check alone.
  status = only<ev::StatusText>(t.drain());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().text, "Up to date");
}

// The source folder is never created, so the check has to fail. The player sees no failed update,
// just a log line.
TEST(StartUpCheck, AFailureIsALogLineOnly) {
  TempDir tmp;
  auto t = make_context(tmp.path() / "game", (tmp.path() / "nowhere").string());
  report_update_at_start(*t.ctx);
  const auto events = t.drain();
  const auto lines = log_lines(events);
  // Matches the prefix alone, as the reason after the colon depends on the failure.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Проверка обновления при запуске не удалась: ");
  }));
  EXPECT_TRUE(only<ev::UpdateFailed>(events).empty());
}

}  // namespace
}  // namespace launcher::patcher
