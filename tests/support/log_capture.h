/*
 * Attaches an extra sink to a target's logger and detaches it on destruction, so a test can search
 * what was logged in between. Queries work on a copy taken under the sink's lock. spdlog does not
 * guard a logger's sink list, so create and destroy a capture while no other thread logs to that
 * target.
 */
#pragma once
// Captures the records of one log target while alive:
//   LogCapture cap(log::kSelfUpdater);  ...  EXPECT_TRUE(cap.contains("text"));
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/log.h"

namespace launcher::test {

class LogCapture {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string text;
  };

  explicit LogCapture(std::string_view target) : logger_(log::get(target)), sink_(std::make_shared<Sink>()) {
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Removes by pointer, so other captures on the same target stay attached.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(sink_->mu);
    return sink_->records;
  }
  // True when some record of `level` (any level when omitted) contains `part`.
  bool contains(std::string_view part, std::optional<spdlog::level::level_enum> level = std::nullopt) const {
    for (const auto& r : records()) {
      if ((!level || r.level == *level) && r.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> texts(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& r : records())
      if (r.level == level) out.push_back(r.text);
    return out;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    // Separate from the base class's mutex, because records() reads from outside the sink's own
    // calls.
    mutable std::mutex mu;
    std::vector<Record> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(mu);
      // The payload is only a view into the logger's buffer, so the text is copied.
      records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace launcher::test
