#include "app/version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

struct NewerCase {
  std::string candidate;
  std::string current;
  bool newer;
};

TEST(IsNewerVersion, ComparesPartsNumerically) {
  const NewerCase cases[] = {
      {"1.0.2", "1.0.18", false},     // 18 > 2 as numbers, not as text
      {"1.0.18.1", "1.0.18", true},   // an extra non-zero part is newer
      {"1.0.18.0", "1.0.18", false},  // a missing part counts as 0
      {"1.1", "1.0.18", true},
      {"1.0.18", "1.0.18", false},  // equal is not newer
      {"1.0.18", "1.0.2", true},
      {"2.0", "10.0", false},
      {"10.0", "9.99.99", true},
      {"01.0", "1.0", false},   // leading zeros give the same value
      {"1..2", "1.0.1", true},  // an empty part is 0
      {"1.", "1.0", false},
      {"", "", false},
      {"1", "", true},
      {"", "0.0.1", false},
      {"0.0.0", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << "'" << c.candidate << "' vs '" << c.current << "'";
  }
}

TEST(IsNewerVersion, MalformedPartsCountAsZero) {
  const NewerCase cases[] = {
      {"v1.2", "1.0.18", false},   // "v1" is 0
      {"1.0.1", "1.0.18 ", true},  // the current "18 " is 0, not trimmed
      {" 2", "1", false},          // a leading blank makes the part 0
      {"1.2a", "1.2", false},
      {"1.2", "1.2a", true},
      {"+2", "1", true},    // a leading plus is allowed
      {"+", "0.1", false},  // a sign alone is 0
      {"0.1", "+", true},
      {"1.-1", "1.0", false},  // a minus is not a number
      {"++1", "0", false},
      {"18446744073709551615", "18446744073709551614", true},  // largest 64-bit value
      {"18446744073709551616", "1", false},                    // overflow is 0
      {"1.99999999999999999999", "1.1", false},
      {"١", "0", false},  // non-ASCII digits are not digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << "'" << c.candidate << "' vs '" << c.current << "'";
  }
}

TEST(VersionParts, SplitsAtEveryDot) {
  const struct {
    std::string text;
    std::vector<std::uint64_t> parts;
  } cases[] = {
      {"1.0.18", {1, 0, 18}}, {"", {0}}, {"a.b", {0, 0}}, {"1.", {1, 0}}, {".", {0, 0}}, {"+7.x.3", {7, 0, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_parts(c.text), c.parts) << "'" << c.text << "'";
}

// What a release may be published as: only texts that the comparison reads
// as they are written.
TEST(IsOrderableVersion, OnlyPlainDottedNumbers) {
  const struct {
    std::string text;
    bool orderable;
  } cases[] = {
      {"1.0.19", true},
      {"0", true},
      {"2.0.0.1", true},
      {"0.0.1", true},
      {"999999999.0", true},      // nine digits
      {"1.2.3.4.5.6.7.8", true},  // eight parts
      {"1.0.19-hotfix", false},
      {"v1.0.19", false},
      {"1.0.19 beta", false},
      {" 1.0.19", false},
      {"1.0.19 ", false},
      {"1.0.12345678901234567890", false},  // 20 digits
      {"1.0000000000", false},              // ten digits
      {"1000000000.0", false},
      {"1.2.3.4.5.6.7.8.9", false},  // nine parts
      {"01.2", false},               // would equal "1.2"
      {"1.00", false},
      {"+1.2", false},
      {"1..2", false},
      {"1.", false},
      {".1", false},
      {"", false},
      {"1,2", false},
      {"١.٢", false},  // digits of another script
  };
  for (const auto& c : cases) EXPECT_EQ(is_orderable_version(c.text), c.orderable) << "'" << c.text << "'";
}

}  // namespace
}  // namespace launcher
