// Fresh releases only: whole update runs against signed releases that carry
// a release sequence and an expiry, over a loopback server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/messages.h"
#include "core/settings.h"
#include "core/utf8_path.h"
#include "patcher/freshness.h"
#include "patcher/update_run.h"
#include "platform/platform.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using launcher::test::SigningKey;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

struct FreshnessRun : ::testing::Test {
  TempDir tmp;
  SigningKey key;
  launcher::test::TestServer srv;
  fs::path rel = tmp.path() / "rel";

  void SetUp() override {
    // The remembered sequences live in this test's own per-user folder.
    launcher::platform::set_env("LOCALAPPDATA", launcher::path_to_utf8(tmp.path() / "local"));
    launcher::platform::set_env("APPDATA", launcher::path_to_utf8(tmp.path() / "roaming"));
    write_release(rel, {{"worlds/aster.map", "map v1"}});
    srv.http().set_mount_point("/", rel.string());
    srv.start();
  }

  // Republishes the manifest with these marks, signed.
  std::string publish(std::optional<std::uint64_t> sequence, std::optional<std::uint64_t> expires) {
    auto m = parse_manifest(read_file(rel / "game/manifest.json"));
    EXPECT_TRUE(m);
    m->release_sequence = sequence;
    m->expires_unix_sec = expires;
    const auto bytes = serialize_manifest(*m);
    write_file(rel / "game/manifest.json", bytes);
    write_file(rel / "game/manifest.sig", key.sign_base64(bytes) + "\n");
    return bytes;
  }

  std::expected<void, std::string> run(std::vector<HostEvent>* events = nullptr) {
    auto t = make_context(tmp.path() / "game", srv.base_url());
    t.ctx->config.server.manifest_public_key = key.public_hex;
    std::atomic<bool> verified{false};
    auto r = run_update(*t.ctx, false, false, {}, {}, verified, {});
    if (events) *events = t.drain();
    return r;
  }
};

TEST_F(FreshnessRun, AReplayedOlderSequenceIsRefusedAndTheHighestOneIsRemembered) {
  const auto year_ahead = unix_now() + 365 * 86400;
  publish(7, year_ahead);
  ASSERT_TRUE(run());
  EXPECT_EQ(load_accepted_sequences(*release_sequences_path()).at(*sequence_source_key(key.public_hex)), 7u);

  // The same release again is fine; a mirror serving release 6 is not.
  EXPECT_TRUE(run());
  publish(6, year_ahead);
  std::vector<HostEvent> events;
  auto r = run(&events);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Устаревший выпуск: номер 6 меньше уже принятого (7). Источник отдаёт старый манифест");
  ASSERT_EQ(only<ev::UpdateFailed>(events).size(), 1u);
  EXPECT_EQ(only<ev::UpdateFailed>(events)[0].error, r.error());

  // A newer one is accepted and becomes the mark.
  publish(8, std::nullopt);
  EXPECT_TRUE(run());
  EXPECT_EQ(load_accepted_sequences(*release_sequences_path()).at(*sequence_source_key(key.public_hex)), 8u);
}

// Releases signed before numbers were used stay valid signatures for ever; once
// a numbered release of the same key was accepted, a mirror serving one of them
// rolls the game back, so it is refused like any older release.
TEST_F(FreshnessRun, AnUnnumberedReleaseAfterANumberedOneIsRefused) {
  SigningKey other;
  const struct {
    const char* name;
    const SigningKey* signer;
    std::optional<std::uint64_t> sequence;
    std::optional<std::string> error;  // nullopt: accepted
  } steps[] = {
      {"first unnumbered release", &key, std::nullopt, std::nullopt},
      {"unnumbered again, nothing remembered yet", &key, std::nullopt, std::nullopt},
      {"first numbered release", &key, 4, std::nullopt},
      {"an unnumbered one replayed", &key, std::nullopt,
       "Устаревший выпуск: манифест без номера, а уже принят выпуск номер 4. Источник отдаёт старый манифест"},
      {"another publisher's first unnumbered release", &other, std::nullopt, std::nullopt},
      {"a later numbered release", &key, 5, std::nullopt},
      {"the replay still refused", &key, std::nullopt,
       "Устаревший выпуск: манифест без номера, а уже принят выпуск номер 5. Источник отдаёт старый манифест"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto m = parse_manifest(read_file(rel / "game/manifest.json"));
    ASSERT_TRUE(m);
    m->release_sequence = step.sequence;
    const auto bytes = serialize_manifest(*m);
    write_file(rel / "game/manifest.json", bytes);
    write_file(rel / "game/manifest.sig", step.signer->sign_base64(bytes) + "\n");
    auto t = make_context(tmp.path() / "game", srv.base_url());
    t.ctx->config.server.manifest_public_key = step.signer->public_hex;
    std::atomic<bool> verified{false};
    auto r = run_update(*t.ctx, false, false, {}, {}, verified, {});
    const auto events = t.drain();
    if (!step.error) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *step.error);
    ASSERT_EQ(only<ev::UpdateFailed>(events).size(), 1u);
    EXPECT_EQ(only<ev::UpdateFailed>(events)[0].error, *step.error);
  }
  const auto remembered = load_accepted_sequences(*release_sequences_path());
  EXPECT_EQ(remembered.at(*sequence_source_key(key.public_hex)), 5u);
  EXPECT_FALSE(remembered.contains(*sequence_source_key(other.public_hex)));
}

TEST_F(FreshnessRun, AnExpiredManifestIsRefused) {
  // 2001-09-09 01:46:40 UTC
  publish(3, 1000000000);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Манифест просрочен: срок его действия истёк 2001-09-09 01:46 UTC. Источник отдаёт устаревший выпуск");
  EXPECT_FALSE(fs::exists(tmp.path() / "game/worlds/aster.map"));
  // Nothing was remembered from the refused manifest.
  EXPECT_TRUE(load_accepted_sequences(*release_sequences_path()).empty());
}

TEST_F(FreshnessRun, AnUnsignedChangeOfTheSequenceFailsTheSignature) {
  publish(7, std::nullopt);
  ASSERT_TRUE(run());
  // A mirror raising the number of an old release without the key.
  const auto bytes = publish(7, std::nullopt);
  std::string edited = bytes;
  const auto at = edited.find("\"release_sequence\": 7");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 21, "\"release_sequence\": 9");
  write_file(rel / "game/manifest.json", edited);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.");
  EXPECT_EQ(load_accepted_sequences(*release_sequences_path()).at(*sequence_source_key(key.public_hex)), 7u);
}

TEST_F(FreshnessRun, WithoutAKeyTheSequenceIsNeitherCheckedNorRemembered) {
  publish(7, std::nullopt);
  auto t = make_context(tmp.path() / "game", srv.base_url());
  std::atomic<bool> verified{false};
  EXPECT_TRUE(run_update(*t.ctx, false, false, {}, {}, verified, {}));
  EXPECT_FALSE(fs::exists(*release_sequences_path()));
}

}  // namespace
}  // namespace launcher::patcher
