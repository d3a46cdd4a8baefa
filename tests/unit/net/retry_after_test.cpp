#include <gtest/gtest.h>

#include "net/retry_after.h"

namespace launcher::net {
namespace {

TEST(RetryAfter, SecondsAndDatesCappedAtTheMostWait) {
  // 2015-10-21 07:28:00 UTC
  constexpr std::int64_t kNow = 1445412480;
  const struct {
    const char* value;
    std::optional<long> seconds;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {" 30 ", 30},
      {"60", 60},
      {"3600", 60},
      {"999999999999", 60},
      {"Wed, 21 Oct 2015 07:28:10 GMT", 10},
      {"Wed, 21 Oct 2015 07:27:00 GMT", 0},
      {"Thu, 22 Oct 2015 07:28:00 GMT", 60},
      {"Sat, 29 Feb 2020 00:00:00 GMT", 60},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Wed, 21 Okt 2015 07:28:10 GMT", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:10 UTC", std::nullopt},
      {"1234567890123", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto got = parse_retry_after(c.value, kNow);
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) { EXPECT_EQ(got->count(), *c.seconds); }
  }
  // Leap-year dates count their days.
  EXPECT_EQ(parse_retry_after("Sat, 29 Feb 2020 00:00:30 GMT", 1582934400), std::chrono::seconds(30));
}

}  // namespace
}  // namespace launcher::net
