// Fetching a feed document from a loopback server: what is handed on, what is
// logged, and hostile answers that must end cleanly.
#include <gtest/gtest.h>

#include <chrono>

#include "app/feeds.h"
#include "core/log.h"
#include "hostile_bodies.h"
#include "support/log_capture.h"
#include "support/test_server.h"

namespace launcher::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace feedtest;

// Each test gets its own server and log capture. `logs` is declared before `server` and so
// outlives it on destruction.
class FeedFetch : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return server.base_url() + path; }
  std::vector<std::string> warnings() const { return logs.texts(spdlog::level::warn); }

  test::LogCapture logs{log::kGui};
  RawHttpServer server;
};

TEST_F(FeedFetch, DocumentOfAnyShapeIsHandedOnUnchanged) {
  const std::vector<std::string> bodies = {
      R"({"news":{"en":[{"title":"Only English","date":"01.02.2030"}]}})",
      R"([{"name":"a bare list"},{"unexpected":[1,2,{"x":null}]}])", R"("a lone string")",
      "\xEF\xBB\xBF{\"changelog\":{}}",  // a byte-order mark is allowed
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string path = "/doc" + std::to_string(i) + ".json";
    server.route(path, ok(bodies[i]));
    auto doc = fetch_feed_document(url(path));
    ASSERT_TRUE(doc.has_value()) << bodies[i];
    // Compared as parsed JSON, so the byte-order mark in the last body must make no difference to
    // the result.
    EXPECT_EQ(*doc, json::parse(bodies[i])) << bodies[i];
  }
  EXPECT_TRUE(warnings().empty());
  // A plain GET: the client's own Accept, no User-Agent.
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.header("accept"), "*/*");
  EXPECT_EQ(req.header("user-agent"), "");
}

TEST_F(FeedFetch, BadStatusLogsTheHttpWarning) {
  const std::string u = url("/updater/news.json");  // no route: 404
  EXPECT_FALSE(fetch_feed_document(u).has_value());
  server.route("/updater/changelog.json", answer(503, "Service Unavailable", R"({"changelog":{}})"));
  EXPECT_FALSE(fetch_feed_document(url("/updater/changelog.json")).has_value());
  // The whole list is compared, so each failure must log exactly one line, in the order of the
  // calls.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "Новости: " + u + " — HTTP 404 Not Found",
                            "Новости: " + url("/updater/changelog.json") + " — HTTP 503 Service Unavailable"}));
}

TEST_F(FeedFetch, UnparsableBodiesLogTheJsonWarning) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/html", kHtmlPage},
      {"/utf8", kInvalidUtf8},
      {"/deep", nested_json(100'000)},
      {"/empty", ""},
  };
  for (const auto& [path, body] : cases) {
    // Only the HTML page gets its own content type; the other bodies claim to be JSON, so the
    // failure must come from parsing them.
    server.route(path, ok(body, path == "/html" ? "text/html" : "application/json"));
    EXPECT_FALSE(fetch_feed_document(url(path)).has_value()) << path;
  }
  const auto lines = warnings();
  // One warning per case, in order, which lets the loop below match lines to cases by index.
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("Новости: не удалось разобрать JSON с " + url(cases[i].first) + ": ")) << lines[i];
  }
  // Index 2 is "/deep": its 100,000 levels are refused at the limit of 512 with an ordinary parse
  // error, not by exhausting the stack.
  EXPECT_NE(lines[2].find("nesting deeper than 512 levels"), std::string::npos) << lines[2];
}

TEST_F(FeedFetch, OversizedAndEndlessBodiesAreCutOffSilently) {
  // Valid JSON, so without the cap it would come back as a document.
  server.route("/huge.json", ok(fifty_megabyte_json()));
  EXPECT_FALSE(fetch_feed_document(url("/huge.json")).has_value());

  // Shared with the server's handler, which may still be adding to the counter when the fetch has
  // returned.
  const auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  server.route("/endless.json", endless_body(sent));
  EXPECT_FALSE(fetch_feed_document(url("/endless.json")).has_value());
  // Counts what the server sent, up to 64 MiB (67,108,864 bytes). An endless body stays below that
  // only if the client stops reading and hangs up.
  EXPECT_LT(sent->load(), 64ull << 20);

  EXPECT_TRUE(warnings().empty());
}

TEST_F(FeedFetch, TransportFailuresGiveNothingWithoutALogLine) {
  // A body that trickles forever ends with the client's total time-out.
  net::HttpProfile profile;
  // Limits the whole transfer. A limit on idle time would not end a body that keeps sending a
  // little.
  profile.total_timeout = 1s;
  const net::HttpClient quick(profile);
  server.route("/slow.json", trickling_body());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetch_feed_document(url("/slow.json"), quick).has_value());
  // Far above the 1 s time-out, so a slow machine does not fail the test while a fetch that never
  // ends is still told apart.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  test::RefusedPort refused;
  EXPECT_FALSE(fetch_feed_document(refused.base_url() + "/updater/news.json").has_value());
  EXPECT_FALSE(fetch_feed_document("not a url").has_value());
  // Looks at records of every level captured, where warnings() would show only one.
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace launcher::app
