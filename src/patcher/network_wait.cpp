#include "patcher/network_wait.h"

#include <algorithm>

namespace launcher::patcher {

bool is_no_answer(std::string_view message) {
  // The request texts of the client (net/http_error.h): every failure of the
  // transport reads "error sending request for url (...)"; a bad address
  // ("builder error") is no network matter.
  return message.find("error sending request for url") != std::string_view::npos;
}

std::chrono::milliseconds NetworkWait::pause(int round) const {
  auto d = first;
  for (int i = 1; i < round && d < most; ++i) d *= 2;
  return std::clamp(d, std::chrono::milliseconds(0), most);
}

bool NetworkWait::may_wait(std::chrono::milliseconds waited, std::chrono::milliseconds next) const {
  return waited + next <= limit;
}

long long wait_limit_minutes(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return (ms + 59999) / 60000;
}

}  // namespace launcher::patcher
