// Pure rules behind the player's download controls: the shared speed budget,
// the freshness decision for a manifest, and the freshness marks in the
// manifest text.
#include <gtest/gtest.h>

#include "patcher/freshness.h"
#include "patcher/manifest.h"
#include "patcher/rate_limit.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using Clock = TokenBucket::Clock;

TEST(TokenBucket, DebtIsPaidBackAtTheRateAndSavingsAreCapped) {
  const Clock::time_point t0{};
  TokenBucket b;
  b.set_rate(100 * 1024, t0);  // 100 KiB/s, capacity 16 KiB
  EXPECT_EQ(b.wait_time(t0), Clock::duration::zero());
  b.take(50 * 1024, t0);  // 50 KiB ahead: half a second to wait
  EXPECT_NEAR(std::chrono::duration<double>(b.wait_time(t0)).count(), 0.5, 0.001);
  EXPECT_NEAR(std::chrono::duration<double>(b.wait_time(t0 + 250ms)).count(), 0.25, 0.001);
  EXPECT_EQ(b.wait_time(t0 + 500ms), Clock::duration::zero());
  // An idle minute saves up only the capacity, not a minute of bytes.
  b.take(static_cast<std::uint64_t>(b.capacity()) + 100 * 1024, t0 + 60s);
  EXPECT_NEAR(std::chrono::duration<double>(b.wait_time(t0 + 60s)).count(), 1.0, 0.001);
}

TEST(TokenBucket, ChangingTheRate) {
  const Clock::time_point t0{};
  TokenBucket b;
  b.take(1 << 30, t0);  // unlimited: nothing is counted
  EXPECT_EQ(b.wait_time(t0), Clock::duration::zero());
  b.set_rate(1024 * 1024, t0);
  b.take(1024 * 1024, t0);
  EXPECT_NEAR(std::chrono::duration<double>(b.wait_time(t0)).count(), 1.0, 0.001);
  // Lowering the limit pays the debt back at the new, lower rate.
  b.set_rate(512 * 1024, t0);
  EXPECT_NEAR(std::chrono::duration<double>(b.wait_time(t0)).count(), 2.0, 0.001);
  // Lifting it ends every wait.
  b.set_rate(0, t0);
  EXPECT_EQ(b.wait_time(t0), Clock::duration::zero());
  EXPECT_EQ(speed_limit_bytes(1024), 1024u * 1024u);
}

TEST(Freshness, Decisions) {
  struct Case {
    std::optional<std::uint64_t> sequence, expires, accepted;
    std::uint64_t now;
    bool accepted_result;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 100, true},  // no marks, nothing remembered: as before
      {std::nullopt, std::nullopt, 9, 100, false},            // unnumbered after a numbered release: an old one
      {std::nullopt, std::nullopt, 0, 100, false},
      {5, std::nullopt, std::nullopt, 100, true},  // first release seen
      {5, std::nullopt, 5, 100, true},             // the same release again
      {6, std::nullopt, 5, 100, true},
      {4, std::nullopt, 5, 100, false},  // replayed older release
      {5, 100, 5, 100, true},            // valid up to its last second
      {5, 100, 5, 101, false},           // expired
      {std::nullopt, 50, std::nullopt, 100, false},
  };
  for (const auto& c : cases) {
    Manifest m;
    m.release_sequence = c.sequence;
    m.expires_unix_sec = c.expires;
    EXPECT_EQ(check_freshness(m, c.now, c.accepted).has_value(), c.accepted_result)
        << c.sequence.value_or(0) << " " << c.expires.value_or(0) << " " << c.accepted.value_or(0) << " " << c.now;
  }
  EXPECT_EQ(sequence_source_key("  ABCDEF  "), "ed25519:abcdef");
  EXPECT_EQ(sequence_source_key(" "), std::nullopt);
}

TEST(Freshness, MarksInTheManifestText) {
  Manifest m;
  m.version = "2.0";
  m.release_sequence = 12;
  m.expires_unix_sec = 1900000000;
  m.files.push_back({"a.dat", 1, std::string(64, 'a'), false, std::nullopt, std::nullopt});
  const auto text = serialize_manifest(m);
  EXPECT_NE(text.find("\"release_sequence\": 12"), std::string::npos);
  EXPECT_EQ(parse_manifest(text), m);
  // The general reader: other spacing, null for "not stated", wrong types.
  EXPECT_EQ(parse_manifest(R"({"version":"1","base_url":"","files":[],"release_sequence":3,"expires_unix_sec":null})")
                ->release_sequence,
            3u);
  for (const char* bad : {R"({"version":"1","base_url":"","files":[],"release_sequence":-1})",
                          R"({"version":"1","base_url":"","files":[],"release_sequence":"3"})",
                          R"({"version":"1","base_url":"","files":[],"expires_unix_sec":1.5})",
                          R"({"version":"1","base_url":"","files":[],"release_sequence":1,"release_sequence":2})"}) {
    auto r = parse_manifest(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Ошибка парсинга манифеста: ")) << r.error();
  }
}

}  // namespace
}  // namespace launcher::patcher
