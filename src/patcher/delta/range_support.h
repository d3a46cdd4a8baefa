#pragma once
// What each mirror was found to accept in range requests during one run: a
// mirror that refuses many ranges in one request is asked for fewer, down to
// one, and one that answers a single range with the whole file is asked for
// no ranges at all. Safe to share between the tasks of a phase.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace launcher::patcher {

class RangeSupport {
 public:
  explicit RangeSupport(std::size_t most) : most_(most) {}

  // Ranges to ask `mirror` for in one request; 0: it serves no ranges.
  std::size_t per_request(const std::string& mirror) const;
  // The mirror accepts at most `ranges` per request from now on (never raised again).
  void lower(const std::string& mirror, std::size_t ranges);

 private:
  mutable std::mutex mu_;
  std::size_t most_;
  std::map<std::string, std::size_t> limits_;
};

}  // namespace launcher::patcher
