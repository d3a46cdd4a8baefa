/*
 * Feeds timed byte counts into TimeLeftEstimate and checks the seconds it predicts, then checks
 * how format_time_left prints such values. The series come from steady, some with extra samples
 * appended, and estimate_after replays them in order and keeps the last answer. An empty optional
 * means no estimate.
 */
#include "gui/time_left.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace launcher::gui {
namespace {

struct Sample {
  double sec;
  std::uint64_t done;
};

// Feeds the samples of one download of `total` bytes; the last estimate.
std::optional<double> estimate_after(const std::vector<Sample>& samples, std::uint64_t total) {
  // A fresh estimator per call, since update builds on earlier samples and one case's history must
  // not leak into the next.
  TimeLeftEstimate e;
  std::optional<double> last;
  for (const auto& s : samples) last = e.update(s.sec, s.done, total);
  return last;
}

std::vector<Sample> steady(double from, double to, double step, double rate, std::uint64_t start = 0) {
  std::vector<Sample> out;
  // Repeated addition of step gathers rounding error; the 1e-9 slack keeps the end point in, such
  // as t = 10 with steps of 0.05.
  for (double t = from; t <= to + 1e-9; t += step)
    out.push_back({t, start + static_cast<std::uint64_t>((t - from) * rate)});
  return out;
}

TEST(TimeLeft, Estimates) {
  constexpr std::uint64_t MB = 1 << 20;
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    std::uint64_t total;
    std::optional<double> expected;  // nullopt: no estimate
    double tolerance = 0.5;
  };
  std::vector<Sample> burst = steady(0, 10, 0.5, MB);                                     // 1 MB/s for 10 s
  // The first appended sample repeats the 10 MB count and the second reaches 20 MB at 11 s,
  // leaving 80 MB. The accepted 15 to 65 s excludes both 4 s (20 MB/s) and 80 s (1 MB/s).
  for (auto s : steady(10.5, 11, 0.5, 20.0 * MB, burst.back().done)) burst.push_back(s);  // then a 1 s burst at 20 MB/s
  std::vector<Sample> stalled = steady(0, 10, 0.5, MB);
  for (double t = 10.5; t <= 40; t += 0.5) stalled.push_back({t, stalled.back().done});  // 30 s without a byte
  std::vector<Sample> restarted = steady(0, 5, 0.5, MB);
  restarted.push_back({5.5, 1000});  // bytes taken back: a file starts again
  const Case cases[] = {
      {"a single sample means nothing", {{0, 0}}, 100, std::nullopt},
      {"too early (under two seconds)", steady(0, 1.5, 0.5, MB), 100 * MB, std::nullopt},
      {"steady 1 MB/s: the rest at that rate", steady(0, 10, 0.5, MB), 100 * MB, 90.0},
      {"steady with updates every 50 ms", steady(0, 10, 0.05, MB), 100 * MB, 90.0, 1.0},
      {"a short burst moves it only a little", burst, 100 * MB, 40.0, 25.0},
      {"nothing moving for long: no estimate", stalled, 100 * MB, std::nullopt},
      {"done: nothing left", steady(0, 10, 0.5, 10 * MB), 10 * MB, std::nullopt},
      {"bytes taken back start over", restarted, 100 * MB, std::nullopt},
      {"more than 100 hours is no estimate", steady(0, 10, 0.5, 1), 1ull << 40, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = estimate_after(c.samples, c.total);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.name << ": " << got.value_or(-1);
    } else {
      // A failed ASSERT leaves the whole test, so an empty optional is not dereferenced below, but
      // later cases do not run either.
      ASSERT_TRUE(got) << c.name;
      EXPECT_NEAR(*got, *c.expected, c.tolerance) << c.name;
    }
  }
}

TEST(TimeLeft, ABurstMovesTheEstimateLessThanTheRawRateWould) {
  TimeLeftEstimate e;
  const double MB = 1 << 20;
  std::optional<double> before;
  for (const auto& s : steady(0, 10, 0.5, MB)) before = e.update(s.sec, s.done, 100 * MB);
  const auto after = e.update(10.5, static_cast<std::uint64_t>(10 * MB + 10 * MB), 100 * MB);  // 20 MB/s for 0.5 s
  ASSERT_TRUE(before && after);
  // The raw rate would say 80 MB at 20 MB/s: 4 s.
  EXPECT_GT(*after, 20.0);
  EXPECT_LT(*after, *before);
}

// Fractions round up: 0.2 gives 0:01 and 59.5 carries into 1:00. Negative input prints the same
// dash as no estimate.
TEST(TimeLeft, Format) {
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "\u2014"}, {0.0, "0:00"},    {0.2, "0:01"},       {42.0, "0:42"},
      {59.5, "1:00"},           {725.0, "12:05"}, {3723.0, "1:02:03"}, {-1.0, "\u2014"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_time_left(seconds), text);
}

}  // namespace
}  // namespace launcher::gui
