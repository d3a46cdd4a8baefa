#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "platform/crash_signals.h"

namespace launcher::log {
namespace {

// Error and above to stderr, the rest to stdout; write failures are dropped.
class SplitSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::FILE* out = msg.level >= spdlog::level::err ? stderr : stdout;
    std::fwrite(buf.data(), 1, buf.size(), out);
    std::fflush(out);
  }
  void flush_() override {
    std::fflush(stdout);
    std::fflush(stderr);
  }
};

std::shared_ptr<spdlog::sinks::sink> shared_sink() {
  static const std::shared_ptr<spdlog::sinks::sink> sink = [] {
    // A stream whose reader has gone ("launcher | true") must make a write
    // fail, which the sink drops, not end the process.
    platform::ignore_broken_pipe();
    auto s = std::make_shared<SplitSink>();
    s->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n: %v");
    return s;
  }();
  return sink;
}

std::mutex g_mu;

}  // namespace

void install() {
  platform::ignore_broken_pipe();
  (void)shared_sink();
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::lock_guard lock(g_mu);
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  logger->set_level(spdlog::level::debug);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace launcher::log
