// The attempt bookkeeping of file and chunk-index transfers.
#include "patcher/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;

// fail() both counts a failure and answers whether an attempt is left, so with a most of 3 it
// gives true, true, false. failed() must follow the count after each call.
TEST(Attempts, FailAllowsAnotherAttemptUntilTheLast) {
  struct Case {
    int most;
    std::vector<bool> another;  // what each fail() answers, in order
  };
  const Case cases[] = {
      {1, {false}},
      {2, {true, false}},
      {3, {true, true, false}},
  };
  for (const auto& c : cases) {
    Attempts attempts(c.most);
    for (std::size_t i = 0; i < c.another.size(); ++i) {
      EXPECT_EQ(attempts.fail(), c.another[i]) << "most " << c.most << ", failure " << i + 1;
      EXPECT_EQ(attempts.failed(), static_cast<int>(i) + 1);
    }
  }
}

TEST(Attempts, NextWaitGrowsWithFailuresAndYieldsToALongerRetryAfter) {
  struct Case {
    int failures;
    std::optional<std::chrono::seconds> asked;
    std::chrono::milliseconds length;
    bool by_server;
  };
  // The server's wait wins only when it is strictly longer than the back-off: 1 s beats 500 ms
  // after one failure, but merely equals the 1000 ms after two, so asked stays false there.
  const Case cases[] = {
      {1, std::nullopt, 500ms, false}, {2, std::nullopt, 1000ms, false},
      {2, 1s, 1000ms, false},  // as long as the back-off: the back-off stands
      {1, 0s, 500ms, false},           {1, 1s, 1000ms, true},
      {2, 7s, 7000ms, true},
  };
  for (const auto& c : cases) {
    // Five attempts leave room for the two failures of the longest case.
    Attempts attempts(5);
    for (int i = 0; i < c.failures; ++i) attempts.fail();
    const auto wait = attempts.next_wait(500ms, c.asked);
    EXPECT_EQ(wait.length, c.length) << c.failures << " failures, asked " << (c.asked ? c.asked->count() : -1);
    EXPECT_EQ(wait.asked, c.by_server) << c.failures << " failures, asked " << (c.asked ? c.asked->count() : -1);
  }
}

// The number in the line is the count of failures so far, so fail() has to be called before
// failure_line.
TEST(Attempts, FailureLineCountsTheAttempt) {
  Attempts attempts(3);
  attempts.fail();
  EXPECT_EQ(attempts.failure_line("data/a.bin", "HTTP 503"), "Ошибка data/a.bin: HTTP 503. Попытка 1/3");
  attempts.fail();
  EXPECT_EQ(attempts.failure_line("x", "y"), "Ошибка x: y. Попытка 2/3");
}

TEST(Attempts, PauseEndsOnceStopped) {
  std::atomic<bool> stop{false};
  // The predicate and the task hold references to locals. paused is declared last, so its
  // destructor, which waits for the task, runs before attempts and stop go away.
  Attempts attempts(3, [&] { return stop.load(); });
  auto paused = std::async(std::launch::async, [&] { attempts.pause(std::chrono::minutes(10)); });
  // EXPECT rather than ASSERT lets the test go on to set stop even after a failure here.
  EXPECT_EQ(paused.wait_for(100ms), std::future_status::timeout) << "the pause ended before the stop";
  stop = true;
  EXPECT_EQ(paused.wait_for(10s), std::future_status::ready) << "the pause did not end within 10 s of the stop";
}

TEST(BusyStatus, OnlyAnswersThatAskingAgainMayMend) {
  struct Case {
    long status;
    bool busy;
  };
  // 499 and 500 mark the lower edge of the range that counts as busy; below it, 408 and 429 are
  // the ones expected to be true.
  const Case cases[] = {{408, true},  {429, true},  {500, true},  {503, true},  {599, true}, {200, false},
                        {206, false}, {404, false}, {407, false}, {416, false}, {499, false}};
  for (const auto& c : cases) EXPECT_EQ(busy_status(c.status), c.busy) << c.status;
}

}  // namespace
}  // namespace launcher::patcher
