/*
 * Keeps a limit per mirror under one mutex; a mirror without an entry gets most_.
 */
#include "patcher/delta/range_support.h"

#include <algorithm>

namespace launcher::patcher {

std::size_t RangeSupport::per_request(const std::string& mirror) const {
  std::lock_guard lock(mu_);
  const auto it = limits_.find(mirror);
  return it == limits_.end() ? most_ : it->second;
}

void RangeSupport::lower(const std::string& mirror, std::size_t ranges) {
  std::lock_guard lock(mu_);
  auto [it, added] = limits_.emplace(mirror, std::min(ranges, most_));
  // Taking the minimum keeps late reports from raising a limit: after 8, a report of 16 leaves 8.
  if (!added) it->second = std::min(it->second, ranges);
}

}  // namespace launcher::patcher
