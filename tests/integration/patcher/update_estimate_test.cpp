// The start-up check against a real release folder: what an update would
// cost, and nothing written into the game folder.
#include "patcher/update_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/messages.h"
#include "patcher/partial_download.h"
#include "publish/release_keys.h"
#include "publish/release_publish.h"
#include "support/patcher_fixtures.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using launcher::test::SigningKey;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

// Runs the start-up report twice on one game folder: first with a changed, a missing and a
// matching file, then with all three in place. Between the runs the test itself writes the files,
// because the report must not.
TEST(StartUpCheck, ShowsWhatAnUpdateWouldCostAndFetchesNothing) {
  TempDir tmp;
  const SigningKey key;
  write_release(tmp.path() / "rel", {{"a.bin", std::string(2048, 'a')}, {"b.bin", "bee"}, {"c.bin", "sea"}},
                key.secret);
  const fs::path game = tmp.path() / "game";
  write_file(game / "c.bin", "sea");
  write_file(game / "a.bin", "old");
  LocalCheckOptions options;
  options.cache_path = tmp.path() / "cache.json";

  auto t = make_context(game, (tmp.path() / "rel").string());
  t.ctx->config.server.manifest_public_key = key.public_hex;
  t.ctx->settings->set(LauncherSettings{8, true, "en", ""});
  report_update_at_start(*t.ctx, options);
  auto events = t.drain();
  // Other status lines may come before the answer, so the last one is compared. The ASSERT has to
  // come first, as back() on an empty vector is undefined.
  auto status = only<ev::StatusText>(events);
  ASSERT_FALSE(status.empty());
  // a.bin differs and b.bin is missing, while c.bin matches and costs nothing: 2048 + 3 = 2051
  // bytes, and 2051 / 1024 gives 2.00 KB.
  EXPECT_EQ(status.back().text, "Update available: 2 files, 2.00 KB to download");
  EXPECT_EQ(read_file(game / "a.bin"), "old") << "nothing is downloaded";
  EXPECT_FALSE(fs::exists(game / "b.bin"));
  EXPECT_EQ(only<ev::UpdateCompleted>(events).size() + only<ev::FileStarted>(events).size(), 0u);

  write_file(game / "a.bin", std::string(2048, 'a'));
  write_file(game / "b.bin", "bee");
  // The cache path is the same as in the first check, so an answer remembered for the old a.bin
  // must not outlive the rewrite.
  report_update_at_start(*t.ctx, options);
  status = only<ev::StatusText>(t.drain());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().text, "Up to date");
}

// A changed large file whose chunk index the release gives costs what its
// delta would fetch, not the whole file; the estimate still writes nothing.
TEST(StartUpCheck, AChangedLargeFileCostsItsDelta) {
  TempDir tmp;
  const std::string next = launcher::patcher::test::random_bytes(6u << 20, 51);
  std::string old = next;
  // XOR with a non-zero value changes each of the 8192 bytes from offset 3000000 on. The length
  // stays 6 MiB, so the size alone cannot tell the two versions apart.
  for (std::size_t i = 0; i < 8192; ++i) old[3000000 + i] = static_cast<char>(old[3000000 + i] ^ 0x33);
  write_file(tmp.path() / "client/data/world.pak", next);
  const auto key = publish::generate_signing_key();
  publish::PublishOptions o;
  o.game_dir = tmp.path() / "client";
  o.out_dir = tmp.path() / "rel";
  o.version = "2.0";
  o.compress = false;
  auto published = publish::publish_release(o, key);
  ASSERT_TRUE(published) << published.error();

  const fs::path game = tmp.path() / "game";
  write_file(game / "data/world.pak", old);
  LocalCheckOptions options;
  options.cache_path = tmp.path() / "cache.json";
  auto t = make_context(game, (tmp.path() / "rel").string());
  t.ctx->config.server.manifest_public_key = publish::public_key_hex(key);
  t.ctx->settings->set(LauncherSettings{8, true, "en", ""});
  const auto estimate = check_update_at_start(*t.ctx, options);
  ASSERT_TRUE(estimate) << estimate.error();
  EXPECT_EQ(estimate->files, 1u);
  // The altered 8192 bytes have to come from the release, which sets the lower bound. The upper
  // bound is 262144 bytes, about 4% of the 6291456 in the whole file.
  EXPECT_GE(estimate->bytes, 8192u);
  EXPECT_LE(estimate->bytes, 4u * 64 * 1024);  // a few chunks around the change, not 6 MiB
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 6 MiB strings on a mismatch.
  EXPECT_TRUE(read_file(game / "data/world.pak") == old) << "nothing is downloaded";
  for (const auto& e : fs::recursive_directory_iterator(game))
    EXPECT_FALSE(e.path().filename().string().ends_with(".download")) << e.path();
}

// A paused download counts with what it still lacks; a partial that does
// not belong to the file (no record, another version) changes nothing.
TEST(StartUpCheck, APausedDownloadCountsWithWhatItLacks) {
  TempDir tmp;
  const SigningKey key;
  const std::string content = launcher::patcher::test::random_bytes(2u << 20, 61);
  const auto manifest = write_release(tmp.path() / "rel", {{"packs/a.pak", content}}, key.secret);
  const fs::path game = tmp.path() / "game";
  const fs::path partial = game / "packs/a.pak.download";
  struct Case {
    const char* name;
    // Empty means that no record is written beside the partial.
    std::optional<ResumeRecord> record;
    std::uint64_t expected;
  };
  auto other = resume_record_for(manifest.files[0], false);
  // Has the length of a SHA-256 digest in hex but is not the one in the manifest. The rest of the
  // record still fits, so the digest alone marks it as another version's.
  other.sha256 = std::string(64, 'b');
  const Case cases[] = {
      {"with its record", resume_record_for(manifest.files[0], false), (2u << 20) - 1536000},
      {"without a record", std::nullopt, 2u << 20},
      {"of another version", other, 2u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty game folder, so a record written for one case cannot vouch
    // for the partial of the next.
    fs::remove_all(game);
    write_file(partial, content.substr(0, 1536000));
    if (c.record) { ASSERT_TRUE(write_resume_record(partial, *c.record)); }
    LocalCheckOptions options;
    options.cache_path = tmp.path() / "cache.json";
    auto t = make_context(game, (tmp.path() / "rel").string());
    t.ctx->config.server.manifest_public_key = key.public_hex;
    const auto estimate = check_update_at_start(*t.ctx, options);
    ASSERT_TRUE(estimate) << estimate.error();
    // The finished a.pak is absent in each case, so the file count stays 1. With its record the
    // partial saves its 1536000 bytes and 2097152 - 1536000 = 561152 remain; otherwise the full
    // 2097152 are due.
    EXPECT_EQ(*estimate, (UpdateEstimate{1, c.expected}));
    EXPECT_EQ(fs::file_size(partial), 1536000u) << "the partial download is left as it was";
  }
}

TEST(StartUpCheck, AFailureIsALogLineOnly) {
  TempDir tmp;
  // The source folder is never created, so there is no manifest to read.
  auto t = make_context(tmp.path() / "game", (tmp.path() / "nowhere").string());
  report_update_at_start(*t.ctx);
  const auto events = t.drain();
  const auto lines = log_lines(events);
  // Just the fixed start of the line is matched, since the cause that follows the colon depends on
  // the failure.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Проверка обновления при запуске не удалась: ");
  }));
  EXPECT_TRUE(only<ev::UpdateFailed>(events).empty());
}

}  // namespace
}  // namespace launcher::patcher
