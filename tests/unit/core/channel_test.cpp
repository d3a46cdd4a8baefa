/*
 * Drives both ends of a channel from make_channel, partly with real threads. Copies of the sender
 * feed one receiver, which sees the channel as closed after the last sender is gone. A side is
 * ended by moving it into a local of a short block, whose destructor runs at the brace.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace launcher;
using namespace std::chrono_literals;

TEST(Channel, KeepsOrderPerSenderAndClosesWithLastSender) {
  auto [tx, rx] = make_channel<int>();
  auto tx2 = tx;
  std::jthread t([s = std::move(tx2)] {
    s.send(1);
    std::this_thread::sleep_for(10ms);
    s.send(2);
  });
  tx.send(100);
  t.join();
  std::vector<int> from_thread;
  bool saw_main = false;
  for (int i = 0; i < 3; ++i) {
    auto v = rx.recv();
    ASSERT_TRUE(v);
    // 100 may arrive before, between or after 1 and 2, so it is set apart and just the thread's
    // own order is compared.
    if (*v == 100) saw_main = true;
    else from_thread.push_back(*v);
  }
  EXPECT_TRUE(saw_main);
  EXPECT_EQ(from_thread, (std::vector<int>{1, 2}));
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.closed());
}

TEST(Channel, SendAfterReceiverGoneIsDroppedAndRecvForTimesOut) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(rx.recv_for(20ms), std::nullopt);
  EXPECT_FALSE(rx.closed());
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, BlockedReceiverWakesWhenLastSenderLeaves) {
  auto [tx, rx] = make_channel<int>();
  // Without mutable, std::move(s) would copy the const capture and leave a second sender alive
  // after drop.
  std::jthread t([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto drop = std::move(s);
  });
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, TakesEverythingWaitingAtOnceInOrder) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(rx.try_recv_all().empty());
  for (int i = 0; i < 5; ++i) tx.send(i);
  EXPECT_EQ(rx.try_recv(), 0);
  const auto rest = rx.try_recv_all();
  EXPECT_EQ(std::vector<int>(rest.begin(), rest.end()), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(rx.try_recv_all().empty());
  tx.send(9);
  EXPECT_EQ(rx.try_recv(), 9);
  { auto drop = std::move(tx); }
  EXPECT_TRUE(rx.closed());
}
