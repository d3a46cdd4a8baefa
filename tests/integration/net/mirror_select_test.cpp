#include "net/mirror_select.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "core/i18n.h"
#include "core/log.h"
#include "core/messages.h"
#include "support/test_server.h"

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::BlackHole;
using test::RefusedPort;
using test::TestServer;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Collects the records of one logger target.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> records() {
    // base_sink holds mutex_ while it calls sink_it_, so taking the same lock here and returning a
    // copy keeps the caller from reading the vector while another thread appends to it.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view into spdlog's own buffer and is valid only during this call, so the
    // text is copied. No lock is taken here: base_sink already holds mutex_, and locking it again
    // would deadlock.
    records_.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> records_;
};

class MirrorRace : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<CaptureSink>();
    log::get(log::kServerSelector)->sinks().push_back(sink_);
    // Both resolvers are local; the public services are never asked.
    doh_.http().Get("/first", [this](const httplib::Request& req, httplib::Response& res) {
      ++first_queries_;
      answer_dns(req, res);
    });
    doh_.http().Get("/second", [this](const httplib::Request& req, httplib::Response& res) {
      ++second_queries_;
      answer_dns(req, res);
    });
    doh_.start();
    endpoints_.first_resolver = doh_.base_url() + "/first";
    endpoints_.second_resolver = doh_.base_url() + "/second";
  }
  void TearDown() override {
    auto& sinks = log::get(log::kServerSelector)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    // The selection stopped its late probes and waited for them.
    EXPECT_EQ(running_probes(), 0u);
  }
  static void answer_dns(const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"Status":0,"Answer":[{"type":1,"data":"127.0.0.1"}]})", "application/dns-json");
  }

  struct Outcome {
    ServerSelection selection;
    std::vector<ev::UpdateSourceReady> ready;
    double seconds = 0;
  };
  // The clock stops before the channel is drained. try_recv does not wait, so an event counts only
  // if it was already queued when select_update_server returned.
  Outcome run(const Config& config, const std::vector<UpdateMirrorEntry>& named = {}, std::string lang = "en") {
    auto [tx, rx] = make_channel<HostEvent>();
    Outcome out;
    auto start = Clock::now();
    out.selection = select_update_server(config, named, lang, tx, endpoints_);
    out.seconds = seconds_since(start);
    while (auto e = rx.try_recv()) {
      if (auto* r = std::get_if<ev::UpdateSourceReady>(&*e)) out.ready.push_back(*r);
    }
    return out;
  }
  bool logged(spdlog::level::level_enum level, const std::string& text) {
    for (const auto& [l, t] : sink_->records()) {
      if (l == level && t == text) return true;
    }
    return false;
  }

  std::shared_ptr<CaptureSink> sink_;
  TestServer doh_;
  // Atomic because the server's handler threads increment these while the test thread reads them.
  std::atomic<int> first_queries_{0};
  std::atomic<int> second_queries_{0};
  MirrorRaceEndpoints endpoints_;
};

Config with_candidates(std::string update_url, std::vector<std::string> mirrors = {}) {
  Config c;
  c.server.update_server_url = std::move(update_url);
  c.server.mirrors = std::move(mirrors);
  return c;
}

// Health answers after `delay` with `status`.
void serve_health(TestServer& srv, std::chrono::milliseconds delay, int status, std::atomic<int>* heads = nullptr) {
  srv.http().Get("/health", [=](const httplib::Request& req, httplib::Response& res) {
    if (heads && req.method == "HEAD") ++*heads;
    std::this_thread::sleep_for(delay);
    res.status = status;
  });
}

TEST_F(MirrorRace, FastestCandidateWinsAndIsAnnounced) {
  TestServer slow, fast;
  serve_health(slow, 1500ms, 200);
  serve_health(fast, 0ms, 200);
  slow.start();
  fast.start();
  const std::string fast_url = fast.base_url() + "/";
  auto out = run(with_candidates(slow.base_url(), {fast_url}), {{"Fast EU", fast.base_url()}});
  EXPECT_EQ(out.selection.url, fast_url);  // as written in the list
  ASSERT_EQ(out.ready.size(), 1u);
  EXPECT_EQ(out.ready[0].label, "Fast EU");
  EXPECT_TRUE(out.ready[0].answered);
  EXPECT_EQ(out.ready[0].ping_ms, out.selection.ping_ms);
  EXPECT_TRUE(logged(spdlog::level::info, "Выбран сервер: Fast EU (" + fast_url + ", пинг " +
                                              std::to_string(out.selection.ping_ms) + " ms)"));
  EXPECT_LT(out.seconds, 4.0);
}

TEST_F(MirrorRace, ManifestAnswersWinWhenHealthIsMissing) {
  TestServer srv;
  std::atomic<int> bad_ranges{0};
  // The 404 comes only after 1.5 s and the first manifest path is missing too, which leaves
  // /manifest.json as the one usable answer. A ping under 1000 ms therefore cannot come from the
  // health check.
  serve_health(srv, 1500ms, 404);
  srv.http().Get("/game/manifest.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  srv.http().Get("/manifest.json", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Range") != "bytes=0-0") ++bad_ranges;
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-0/100");
    res.set_content("{", "application/json");
  });
  srv.start();
  auto out = run(with_candidates(srv.base_url()));
  EXPECT_EQ(out.selection.url, srv.base_url());
  EXPECT_EQ(bad_ranges.load(), 0);
  // Measured from the manifest requests, not from the slow health check.
  EXPECT_LT(out.selection.ping_ms, 1000u);
  ASSERT_EQ(out.ready.size(), 1u);
  EXPECT_EQ(out.ready[0].label, "127.0.0.1");
}

TEST_F(MirrorRace, ProbesPerCandidateFollowTheResolverRule) {
  // One candidate by name: plain and first-resolver probes; with a DNS
  // override also the second resolver. The health check holds every probe
  // long enough for all of them to arrive.
  struct Case {
    std::string dns_override;
    int heads;
    int first, second;
  } cases[] = {{"", 2, 1, 0}, {"1.1.1.1", 3, 1, 1}};
  for (const auto& c : cases) {
    TestServer srv;
    std::atomic<int> heads{0};
    serve_health(srv, 1500ms, 200, &heads);
    srv.start();
    // The fixture's counters live across both cases, so they are cleared before each run.
    first_queries_ = 0;
    second_queries_ = 0;
    // A host name rather than an IP literal, so that the resolver-backed probes have something to
    // look up.
    Config config = with_candidates("http://localhost:" + std::to_string(srv.port()));
    config.network.dns_override = c.dns_override;
    auto out = run(config);
    EXPECT_EQ(out.selection.url, config.server.update_server_url);
    // Leaves time for a surplus probe to arrive and spoil the exact counts below.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(heads.load(), c.heads) << "override '" << c.dns_override << "'";
    EXPECT_EQ(first_queries_.load(), c.first);
    EXPECT_EQ(second_queries_.load(), c.second);
  }
}

TEST_F(MirrorRace, LocalFolderWinsWithoutAnyRequest) {
  TestServer srv;
  serve_health(srv, 0ms, 200);
  srv.start();
  const std::string folder = (std::filesystem::temp_directory_path() / "updates").string();
  auto out = run(with_candidates(srv.base_url(), {folder}), {}, "ru");
  EXPECT_EQ(out.selection.url, folder);
  EXPECT_EQ(out.selection.ping_ms, 0u);
  ASSERT_EQ(out.ready.size(), 1u);
  EXPECT_EQ(out.ready[0].ping_ms, 0u);
  EXPECT_EQ(out.ready[0].label, i18n::translate("ru", "launcherUpdateSourceLocalLabel"));
  // A probe started by mistake would run in the background; the pause lets its request show up
  // before the counts are checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(srv.request_count(), 0);
  EXPECT_EQ(first_queries_.load() + second_queries_.load(), 0);
}

TEST_F(MirrorRace, DeadCandidatesFallBackToTheConfiguredAddressAtTheDeadline) {
  RefusedPort refused;
  BlackHole silent;
  auto out = run(with_candidates(refused.base_url(), {silent.base_url()}));
  EXPECT_EQ(out.selection.url, refused.base_url());
  EXPECT_EQ(out.selection.ping_ms, 0u);
  // Not before the deadline, even though every connection was refused at once.
  EXPECT_GE(out.seconds, 3.9);
  EXPECT_LT(out.seconds, 10.0);
  ASSERT_EQ(out.ready.size(), 1u);
  EXPECT_EQ(out.ready[0].label, "127.0.0.1");
  // The fallback is tried, but not called ready: nothing answered.
  EXPECT_FALSE(out.ready[0].answered);
  EXPECT_TRUE(logged(spdlog::level::warn, "Ни один сервер не ответил, используем основной из конфига"));
  EXPECT_GT(silent.accepted(), 0);
  // TearDown checks that the probes stuck on the silent server end promptly.
}

TEST_F(MirrorRace, BlankConfiguredAddressIsReturnedWithTheUnknownLabel) {
  RefusedPort refused;
  auto out = run(with_candidates("", {refused.base_url()}), {}, "uk");
  EXPECT_EQ(out.selection.url, "");
  EXPECT_EQ(out.selection.ping_ms, 0u);
  EXPECT_GE(out.seconds, 3.9);
  ASSERT_EQ(out.ready.size(), 1u);
  EXPECT_EQ(out.ready[0].label, i18n::translate("uk", "launcherUpdateSourceUnknown"));
  EXPECT_FALSE(out.ready[0].answered);
}

TEST(ProbeServer, ReportsNothingOnceStopped) {
  TestServer srv;
  serve_health(srv, 0ms, 200);
  srv.start();
  auto [tx, rx] = make_channel<ProbeResult>();
  // The flag starts out set, so the first call must neither send a request nor queue a result.
  // Clearing it then shows that the same call does report when it is allowed to.
  auto stop = std::make_shared<std::atomic<bool>>(true);
  probe_server(srv.base_url(), HttpClient(), tx, stop);
  EXPECT_FALSE(rx.try_recv().has_value());
  EXPECT_EQ(srv.request_count(), 0);

  stop->store(false);
  // Only /health is served, so a result shows that the extra slashes did not end up in the request
  // path. The result must still carry the candidate exactly as it was passed in.
  probe_server(srv.base_url() + "///", HttpClient(), tx, stop);
  auto r = rx.try_recv();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->candidate, srv.base_url() + "///");
}

}  // namespace
}  // namespace launcher::net
