// Waiting through a network drop: which failures mean "no answer", how the
// pauses grow and where the wait ends.
#include <gtest/gtest.h>

#include <string>

#include "net/http_error.h"
#include "patcher/network_wait.h"

namespace launcher::patcher {
namespace {

using std::chrono::milliseconds;

// is_no_answer gets nothing but the message text, so its verdict hangs on the wording. Most
// network rows are therefore built by the net helpers instead of being typed out, and a change of
// wording there shows up here.
TEST(NetworkWait, WhatCountsAsNoAnswer) {
  const std::string url = "http://mirror.example/game/a.bin";
  struct Case {
    std::string message;
    bool no_answer;
  };
  // The CURLE_URL_MALFORMAT row comes from the same helper as the rows above it, yet expects
  // false: the error code has to make a difference, not just the form of the text.
  const Case cases[] = {
      {net::request_error_text(url, CURLE_COULDNT_CONNECT, "Failed to connect to mirror.example port 80", 111), true},
      {net::request_error_text(url, CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: mirror.example"), true},
      {net::request_error_text(url, CURLE_PARTIAL_FILE, "transfer closed with 100 bytes remaining to read"), true},
      {net::request_error_text(url, CURLE_RECV_ERROR, "Connection reset by peer"), true},
      {net::request_error_text(url, CURLE_OPERATION_TIMEDOUT, ""), true},
      {net::stall_error_text(url, "30 s"), true},
      {net::resolve_error_text(url, "no address"), true},
      // Answers of the source, and failures that are no network matter.
      {net::request_error_text(url, CURLE_URL_MALFORMAT, "bad"), false},
      {"HTTP 503 при загрузке файла", false},
      {"HTTP 404 при загрузке файла", false},
      {"ошибка хеша (SHA256) после 3 попыток", false},
      {"Ошибка чтения локального файла /media/usb/game/a.bin: No such file or directory", false},
      {"получено больше данных, чем указано в манифесте (10 байт), загрузка остановлена", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_no_answer(c.message), c.no_answer) << c.message;
}

TEST(NetworkWait, PausesDoubleUpToTheirMostAndTheWaitEndsAtItsLimit) {
  const NetworkWait defaults;
  struct Case {
    int round;
    milliseconds pause;
  };
  // Doubling from 2 s would give 32 s in round 5, so the 30 s cap takes over there. Round 40
  // checks that many doublings still end at the cap, and round 0 gets the same pause as round 1.
  const Case cases[] = {{1, milliseconds(2000)},   {2, milliseconds(4000)},  {3, milliseconds(8000)},
                        {4, milliseconds(16000)},  {5, milliseconds(30000)}, {6, milliseconds(30000)},
                        {40, milliseconds(30000)}, {0, milliseconds(2000)}};
  for (const auto& c : cases) EXPECT_EQ(defaults.pause(c.round), c.pause) << "round " << c.round;

  // The default limit is ten minutes: the sum of the pauses never passes it.
  EXPECT_EQ(wait_limit_minutes(defaults.limit), 10);
  // The loop asks may_wait about the next pause before adding it. rounds counts the pauses already
  // taken, hence rounds + 1 in the question and the increment in the body.
  milliseconds waited{0};
  int rounds = 0;
  while (defaults.may_wait(waited, defaults.pause(rounds + 1))) waited += defaults.pause(++rounds);
  EXPECT_LE(waited, milliseconds(600000));
  // One more pause would pass the limit, which shows that the loop did not stop early.
  EXPECT_GT(waited + defaults.pause(rounds + 1), milliseconds(600000));
  // The first four pauses add up to 30 s; the remaining 570 s hold 19 pauses of 30 s, so 23 rounds
  // end exactly at 600 s.
  EXPECT_EQ(rounds, 4 + (600000 - 30000) / 30000);  // 2+4+8+16 s, then 30 s pauses up to the limit

  struct LimitCase {
    milliseconds waited, next;
    bool may;
  };
  // The limit is inclusive: 598000 + 2000 ms just reaches it and is allowed, while one millisecond
  // more is refused.
  const LimitCase limits[] = {{milliseconds(0), milliseconds(2000), true},
                              {milliseconds(598000), milliseconds(2000), true},
                              {milliseconds(598001), milliseconds(2000), false},
                              {milliseconds(600000), milliseconds(1), false}};
  for (const auto& c : limits)
    EXPECT_EQ(defaults.may_wait(c.waited, c.next), c.may) << c.waited.count() << " + " << c.next.count();

  // The values are the first pause, the longest pause and the limit. Round 3 would double to 20 ms
  // but is held at 12, and 90000 ms is a minute and a half, reported as 2.
  const NetworkWait quick{milliseconds(5), milliseconds(12), milliseconds(90000)};
  EXPECT_EQ(quick.pause(1), milliseconds(5));
  EXPECT_EQ(quick.pause(2), milliseconds(10));
  EXPECT_EQ(quick.pause(3), milliseconds(12));
  EXPECT_EQ(wait_limit_minutes(quick.limit), 2);  // rounded up
}

}  // namespace
}  // namespace launcher::patcher
