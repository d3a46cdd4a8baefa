#include "core/owned_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace launcher::owned_threads {
namespace {

using namespace std::chrono_literals;

// Waits, at most `limit`, until `done` holds.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Blocks until its stop token is set, then records that it saw the stop.
void wait_for_stop(std::stop_token stop, std::atomic<int>& stopped) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  ++stopped;
}

TEST(OwnedThreads, StopAllStopsEveryThreadThroughItsTokenAndJoinsIt) {
  std::atomic<int> stopped{0};
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i)
    start("waiter", [&stopped](std::stop_token stop) { wait_for_stop(stop, stopped); });
  EXPECT_EQ(running(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(stopped.load(), 0);
  EXPECT_EQ(stop_all(10s), 0u);
  // Joined: every body has finished by the time stop_all returns.
  EXPECT_EQ(stopped.load(), kThreads);
  EXPECT_EQ(running(), 0u);
}

TEST(OwnedThreads, AThreadThatEndsOnItsOwnIsNotCountedAndIsJoinedLater) {
  std::atomic<bool> ran{false};
  start("short", [&ran](std::stop_token) { ran = true; });
  ASSERT_TRUE(eventually([] { return running() == 0; }));
  EXPECT_TRUE(ran.load());
  // The next start joins it; the new thread is the only one running.
  std::atomic<int> stopped{0};
  start("waiter", [&stopped](std::stop_token stop) { wait_for_stop(stop, stopped); });
  EXPECT_EQ(running(), 1u);
  EXPECT_EQ(stop_all(10s), 0u);
  EXPECT_EQ(stopped.load(), 1);
}

TEST(OwnedThreads, AThreadThatIgnoresTheStopIsCountedAndMayStillEndLater) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  start("stubborn", [release, ended](std::stop_token) {
    while (!release->load()) std::this_thread::sleep_for(1ms);
    *ended = true;
  });
  std::atomic<int> stopped{0};
  start("waiter", [&stopped](std::stop_token stop) { wait_for_stop(stop, stopped); });
  EXPECT_EQ(stop_all(50ms), 1u);
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_EQ(running(), 1u);
  *release = true;
  ASSERT_TRUE(eventually([] { return running() == 0; }));
  EXPECT_TRUE(ended->load());
  // Owned threads start as before after a stop_all.
  start("waiter", [&stopped](std::stop_token stop) { wait_for_stop(stop, stopped); });
  EXPECT_EQ(stop_all(10s), 0u);
  EXPECT_EQ(stopped.load(), 2);
}

}  // namespace
}  // namespace launcher::owned_threads
