// The server-list task against a loopback service: the request it sends, the
// events it produces, refetching, and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/server_list.h"
#include "core/log.h"
#include "core/messages.h"
#include "hostile_bodies.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "support/log_capture.h"
#include "support/test_server.h"

namespace launcher::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace feedtest;

// The leading slash lets a path be put together as "/" + language + kApi, so "en" gives
// "/en/api/home-hero-servers".
const std::string kApi = "/api/home-hero-servers";

// The task on its own thread; stopped and joined at the end of the scope.
class ListTask {
 public:
  explicit ListTask(std::string language = "en")
      : settings(std::make_shared<SharedSettings>(LauncherSettings{8, true, std::move(language), ""})) {}

  // Builds the task's inputs and runs it on the jthread. The settings and the refresh signal are
  // shared pointers, so a test can still change or raise them afterwards and the running task sees
  // it.
  void start(LauncherBundle bundle, std::chrono::milliseconds interval = 90s,
             net::HttpClient client = net::make_server_list_client()) {
    // A new channel is made for each start: the sending end moves into the task's inputs and the
    // receiving end stays here for next().
    auto [tx, rx] = make_channel<HostEvent>();
    events = std::move(rx);
    ServerListInputs in{std::move(bundle), settings, refresh, std::move(tx), "", interval};
    // The hook is copied at this point, so a test has to set after_refresh before it calls
    // start(); a later assignment would not reach the task.
    in.after_refresh = after_refresh;
    // jthread hands its own stop token to a callable that takes one first, which is what
    // request_stop() acts on. The lambda is mutable because the captured inputs are moved on into
    // the task.
    thread = std::jthread([in = std::move(in), client](std::stop_token stop) mutable {
      run_server_list_task(std::move(in), stop, client);
    });
  }
  // The next event, waiting at most `timeout`.
  std::optional<HostEvent> next(std::chrono::milliseconds timeout = 10s) { return events.recv_for(timeout); }
  // Stops the task and reports whether it ended within `bound`.
  bool stop_within(std::chrono::milliseconds bound) {
    thread.request_stop();
    // A thread has no join with a time limit, so the join runs in an async call and the wait is
    // put on its future. That future's destructor still waits for the join to end, so when this
    // returns the thread has finished and whatever it sent or logged is complete.
    auto joined = std::async(std::launch::async, [this] { thread.join(); });
    return joined.wait_for(bound) == std::future_status::ready;
  }

  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<ServerListRefresh> refresh = std::make_shared<ServerListRefresh>();
  std::function<void()> after_refresh;
  EventReceiver events;
  // Declared last so that it is destroyed first: the jthread destructor requests the stop and
  // joins while the receiver, the refresh signal and the settings still exist.
  std::jthread thread;
};

LauncherBundle site_bundle(const std::string& site) {
  LauncherBundle b;
  b.site_url = site;
  b.home_hero_servers_url = "";
  return b;
}

class ServerList : public ::testing::Test {
 protected:
  // Serves `handler` for the language form of the address and starts the task once.
  std::string serve(RawHandler handler, const std::string& language = "en") {
    // The language picks only the route here. The fixture's task is built with "en", so a test
    // wanting another one must also put it in the settings before the task starts.
    const std::string path = "/" + language + kApi;
    server.route(path, std::move(handler));
    task.start(site_bundle(server.base_url()));
    return server.base_url() + path;
  }
  std::vector<std::string> debug_lines() const { return logs.texts(spdlog::level::debug); }

  // Members are destroyed in reverse order: the task stops first, then the server it talks to goes
  // away, and the log capture outlives both.
  test::LogCapture logs{log::kHomeHeroServers};
  RawHttpServer server;
  ListTask task;
};

TEST_F(ServerList, DocumentIsSentUnchangedWithTheRequestHeaders) {
  const json doc = json::parse(R"({"rows":[{"display":{"name":"Aster","rate":"x5"},"status":"MAIN"}],
                                  "bonus_until_iso":"2030-01-06T18:00:00Z"})");
  server.route("/uk" + kApi, ok(doc.dump()));
  // Set before the start, so the very first request already goes to the "uk" route, the only one
  // served here.
  task.settings->set(LauncherSettings{8, true, "uk", ""});
  // The site ends in a slash on purpose; the path checked below shows that it is not doubled
  // before "uk".
  task.start(site_bundle(server.base_url() + "/"));
  auto event = task.next();
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(std::holds_alternative<ev::HomeHeroServers>(*event));
  // The whole document is compared, so members other than the rows, such as bonus_until_iso, must
  // come through as well.
  EXPECT_EQ(std::get<ev::HomeHeroServers>(*event).document, doc);

  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/uk" + kApi);
  EXPECT_EQ(req.header("accept"), "application/json");
  EXPECT_EQ(req.header("user-agent"), "OrvaneUpdater/1.0 (home-hero-servers; +" + agent_site() + ")");
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(ServerList, DocumentWithoutRowsIsStillAList) {
  serve(ok(R"({"bonus_until_iso":"2030-01-06T18:00:00Z"})"));
  auto event = task.next();
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(std::holds_alternative<ev::HomeHeroServers>(*event));
  EXPECT_EQ(std::get<ev::HomeHeroServers>(*event).document, json({{"bonus_until_iso", "2030-01-06T18:00:00Z"}}));
}

TEST_F(ServerList, UnavailableMarkerFailsWithNothingLogged) {
  // The refusal comes in the body of a successful answer, and its text becomes the error of the
  // event.
  serve(ok(R"({"error":"unavailable"})"));
  auto event = task.next();
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(std::holds_alternative<ev::HomeHeroServersFailed>(*event));
  EXPECT_EQ(std::get<ev::HomeHeroServersFailed>(*event).error, "unavailable");
  // The task is joined before the log is looked at, so no line can arrive after the check.
  EXPECT_TRUE(task.stop_within(5s));
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(ServerList, OtherErrorMembersAreDocuments) {
  // Only the text differs from the marker in the test above: "maintenance" does not turn the
  // answer into a failure.
  serve(ok(R"({"error":"maintenance","rows":[]})"));
  auto event = task.next();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<ev::HomeHeroServers>(*event));
}

struct FailureCase {
  std::string name;
  RawHandler handler;
  // A function rather than a fixed text, because the address contains the server's port, which is
  // known only once the case's server exists.
  std::function<std::string(const std::string& address)> error;  // the expected error text
};

TEST_F(ServerList, FailuresAreLoggedAtDebugAndSent) {
  // Shared with the handler, which runs on the server's side, and read after the loop; hence both
  // the shared pointer and the atomic.
  const auto endless_sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto starts_parse_error = [](const std::string&) { return std::string("[json.exception.parse_error."); };
  // The 503 body is valid JSON with rows, so that case shows the status deciding before the
  // content. The nested one goes to 100,000 levels against a limit of 512, and the last two go
  // past kServerListMaxBodyBytes.
  const std::vector<FailureCase> cases = {
      {"503", answer(503, "Service Unavailable", R"({"rows":[]})"),
       [](const std::string&) { return std::string("HTTP 503 Service Unavailable"); }},
      {"html", ok(kHtmlPage, "text/html"), starts_parse_error},
      {"utf8", ok(kInvalidUtf8), starts_parse_error},
      {"deep", ok(nested_json(100'000)),
       [](const std::string&) { return std::string("parse error: nesting deeper than 512 levels"); }},
      {"huge", ok(fifty_megabyte_json()),
       [](const std::string& address) { return net::body_too_large_text(address, kServerListMaxBodyBytes); }},
      {"endless", endless_body(endless_sent),
       [](const std::string& address) { return net::body_too_large_text(address, kServerListMaxBodyBytes); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture, server and task of its own for each case, so that the single line expected below
    // can come from this case only.
    test::LogCapture case_logs(log::kHomeHeroServers);
    RawHttpServer srv;
    LauncherBundle bundle;
    bundle.site_url = "https://cdn.example.org/test";
    bundle.home_hero_servers_url = srv.base_url() + "/" + c.name + kApi;  // another host: used as it is
    srv.route("/" + c.name + kApi, c.handler);
    ListTask list;
    list.start(bundle);
    auto event = list.next();
    ASSERT_TRUE(event.has_value());
    ASSERT_TRUE(std::holds_alternative<ev::HomeHeroServersFailed>(*event));
    const auto& error = std::get<ev::HomeHeroServersFailed>(*event).error;
    const std::string expected = c.error(bundle.home_hero_servers_url);
    EXPECT_TRUE(error.starts_with(expected)) << error;
    // Joined before the log is read, so the line is there whichever of the line and the event the
    // task produces first.
    ASSERT_TRUE(list.stop_within(5s));
    const auto lines = case_logs.texts(spdlog::level::debug);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "home-hero-servers (" + bundle.home_hero_servers_url + "): " + error);
  }
  // 64ull << 20 is 67,108,864. The endless body has no end of its own, so a count below this shows
  // that the transfer was cut off by the size limit.
  EXPECT_LT(endless_sent->load(), 64ull << 20);
}

TEST_F(ServerList, TransportFailureIsSent) {
  test::RefusedPort refused;
  task.start(site_bundle(refused.base_url()));
  auto event = task.next();
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(std::holds_alternative<ev::HomeHeroServersFailed>(*event));
  const auto& error = std::get<ev::HomeHeroServersFailed>(*event).error;
  // Only the start is compared; the cause that follows it comes from the failed connection and is
  // not fixed here.
  EXPECT_TRUE(error.starts_with("error sending request for url (" + refused.base_url() + "/en" + kApi + ")")) << error;
  ASSERT_TRUE(task.stop_within(5s));
  // Comparing the whole vector also proves that the failure was logged once, with the same text as
  // in the event.
  EXPECT_EQ(debug_lines(),
            std::vector<std::string>{"home-hero-servers (" + refused.base_url() + "/en" + kApi + "): " + error});
}

TEST_F(ServerList, LanguageChangeRefetchesAtOnceWithTheNewLanguage) {
  server.route("/en" + kApi, ok(R"({"rows":[],"lang":"en"})"));
  server.route("/uk" + kApi, ok(R"({"rows":[],"lang":"uk"})"));
  task.start(site_bundle(server.base_url()));  // 90 s between passes
  auto first = task.next();
  ASSERT_TRUE(first.has_value());
  // std::get throws if the event is a failure, which fails the test just as a wrong language
  // would.
  EXPECT_EQ(std::get<ev::HomeHeroServers>(*first).document["lang"], "en");

  // The language is set before the signal is raised; the other way round the task could wake and
  // still read "en".
  task.settings->set(LauncherSettings{8, true, "uk", ""});
  task.refresh->raise();
  auto second = task.next(5s);  // far sooner than the 90 s interval
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<ev::HomeHeroServers>(*second).document["lang"], "uk");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/uk" + kApi);
}

// The feeds the start missed are fetched again at each refresh, never with
// the first pass (the start's own fetch runs then).
TEST_F(ServerList, TheRefreshHookRunsBeforeEveryPassButTheFirst) {
  server.route("/en" + kApi, ok(R"({"rows":[]})"));
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The hook runs on the task's thread while the test reads the counter, so it is atomic.
  task.after_refresh = [calls] { ++*calls; };
  task.start(site_bundle(server.base_url()));
  ASSERT_TRUE(task.next().has_value());
  // The hook comes before its pass, so once a pass's event has arrived the count for that pass is
  // settled.
  EXPECT_EQ(calls->load(), 0);
  task.refresh->raise();
  ASSERT_TRUE(task.next(5s).has_value());
  EXPECT_EQ(calls->load(), 1);
  task.refresh->raise();
  ASSERT_TRUE(task.next(5s).has_value());
  EXPECT_EQ(calls->load(), 2);
}

TEST_F(ServerList, RefetchesEveryInterval) {
  server.route("/en" + kApi, ok(R"({"rows":[]})"));
  task.start(site_bundle(server.base_url()), 50ms);
  for (int i = 0; i < 3; ++i) {
    auto event = task.next();
    ASSERT_TRUE(event.has_value()) << i;
    EXPECT_TRUE(std::holds_alternative<ev::HomeHeroServers>(*event));
  }
  // At least three rather than exactly three: with 50 ms between passes another request may arrive
  // before the count is taken.
  EXPECT_GE(server.count("/en" + kApi), 3);
}

TEST_F(ServerList, StopAbandonsARequestThatHangs) {
  test::BlackHole hole;  // accepts and never answers
  task.start(site_bundle(hole.base_url()));
  // Waits up to 500 × 10 ms, about 5 s, for the connection. The stop has to fall on a request
  // under way, or the test would show nothing about abandoning one.
  for (int i = 0; i < 500 && hole.accepted() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(hole.accepted(), 1);
  EXPECT_TRUE(task.stop_within(5s));
  // No waiting is needed: the thread is already joined, so an event it had sent would be in the
  // channel by now.
  EXPECT_FALSE(task.next(0ms).has_value());  // nothing is sent for an abandoned request
}

TEST_F(ServerList, StopEndsAStalledBody) {
  server.route("/en" + kApi, trickling_body());
  task.start(site_bundle(server.base_url()));
  // The route's count rises when the request arrives, so the stop below comes while the slow body
  // is still being delivered.
  for (int i = 0; i < 500 && server.count("/en" + kApi) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(task.stop_within(5s));
  EXPECT_FALSE(task.next(0ms).has_value());
}

TEST_F(ServerList, NoAddressSendsNothingAndStillStops) {
  LauncherBundle bundle;
  // Spaces and a slash leave no usable site, so there is no address to ask.
  bundle.site_url = "  /  ";
  bundle.home_hero_servers_url = "";
  task.start(bundle, 20ms);
  // With a 20 ms interval, 200 ms leaves room for several passes, so the silence covers more than
  // the first one.
  EXPECT_FALSE(task.next(200ms).has_value());
  EXPECT_TRUE(task.stop_within(5s));
}

}  // namespace
}  // namespace launcher::app
