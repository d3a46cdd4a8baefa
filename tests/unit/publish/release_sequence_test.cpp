/*
 * Checks how a release number is chosen from an explicit number, a request for automatic numbering
 * and the number already published.
 */
#include <gtest/gtest.h>

#include "publish/release_publish.h"

namespace launcher::publish {
namespace {

TEST(ReleaseSequence, GrowsWithEveryPublishedRelease) {
  using Seq = std::optional<std::uint64_t>;
  // With neither an explicit number nor automatic numbering the release gets none, though 4 is
  // published.
  EXPECT_EQ(choose_release_sequence(std::nullopt, false, 4).value(), Seq());
  EXPECT_EQ(choose_release_sequence(std::nullopt, true, std::nullopt).value(), Seq(1));
  EXPECT_EQ(choose_release_sequence(std::nullopt, true, 4).value(), Seq(5));
  EXPECT_EQ(choose_release_sequence(9, false, 4).value(), Seq(9));
  EXPECT_EQ(choose_release_sequence(9, false, std::nullopt).value(), Seq(9));
  auto same = choose_release_sequence(4, false, 4);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "номер выпуска 4 не больше уже опубликованного (4)");
  EXPECT_FALSE(choose_release_sequence(3, false, 4));
  // Adding one to the largest value would wrap to 0, so this must fail.
  EXPECT_FALSE(choose_release_sequence(std::nullopt, true, UINT64_MAX));
}

}  // namespace
}  // namespace launcher::publish
