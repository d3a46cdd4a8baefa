/*
 * Pins the exact text format_size gives at the unit limits, and checks SHA-256 both for files and
 * for data fed in pieces. Expected digests come from known strings or from the fixture's one-shot
 * hash over the same bytes.
 */
#include "patcher/hashing.h"

#include <gtest/gtest.h>

#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

TEST(FormatSize, UnitsAndRounding) {
  // The unit is picked from the raw byte count before rounding: 1048575 is still below 1 MB, and
  // its 1023.999 KB prints as 1024.00 KB. GB is the largest unit, so 5000 GB is not scaled
  // further.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {5u * 1048576 + 1048576 / 4, "5.25 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {3ull * 1073741824 / 2, "1.50 GB"},
      {5000ull * 1073741824, "5000.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(HashFileSha256, KnownDigestsAndBlockBoundaries) {
  test::TempDir tmp;
  const struct {
    std::string content;
    std::string digest;
  } known[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& k : known) {
    test::write_file(tmp.path() / "f", k.content);
    EXPECT_EQ(*hash_file_sha256(tmp.path() / "f"), k.digest);
  }
  // Around the read-block sizes the digest must equal the one-shot digest.
  for (std::size_t n : {65535u, 65536u, 65537u, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, 3u * (1u << 20) + 7}) {
    const auto data = test::random_bytes(n, static_cast<unsigned>(n));
    test::write_file(tmp.path() / "f", data);
    EXPECT_EQ(*hash_file_sha256(tmp.path() / "f"), test::sha256_hex(data)) << n;
  }
}

TEST(HashFileSha256, MissingFileIsAnError) {
  test::TempDir tmp;
  const auto r = hash_file_sha256(tmp.path() / "missing");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
}

TEST(Sha256, IncrementalEqualsWholeAndResets) {
  const auto data = test::random_bytes(100000, 7);
  Sha256 h;
  h.update(std::string_view(data).substr(0, 1));
  h.update(std::string_view(data).substr(1, 40000));
  h.update(std::string_view(data).substr(40001));
  EXPECT_EQ(h.finish(), test::sha256_hex(data));
  // finish() must leave the object ready for new data: with no update in between, the second call
  // gives the digest of empty input.
  EXPECT_EQ(h.finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace launcher::patcher
