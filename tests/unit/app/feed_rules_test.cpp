// The pure rules of the feeds and the server list: addresses, the seen map,
// the User-Agent and the refresh signal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/feeds.h"
#include "app/server_list.h"
#include "core/json_limits.h"
#include "core/messages.h"
#include "platform/atomic_file.h"

namespace launcher::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(FeedAddresses, FollowTheBundle) {
  struct Case {
    std::string update_server, news, changelog;
    FeedAddresses expected;
  };
  const std::vector<Case> cases = {
      {"https://cdn.example.org/game//",
       "",
       "",
       {"https://cdn.example.org/game/updater/news.json", "https://cdn.example.org/game/updater/changelog.json"}},
      {"  https://cdn.example.org/game \t",
       "",
       "",
       {"https://cdn.example.org/game/updater/news.json", "https://cdn.example.org/game/updater/changelog.json"}},
      {"https://cdn.example.org",
       "  https://site.example/feed/news.json/ ",
       "",
       {"https://site.example/feed/news.json/", "https://cdn.example.org/updater/changelog.json"}},
      {"https://cdn.example.org",
       "",
       "https://site.example/cl.json",
       {"https://cdn.example.org/updater/news.json", "https://site.example/cl.json"}},
      {"", "https://site.example/n.json", "", {"https://site.example/n.json", ""}},
      {"", "", "", {"", ""}},
      {" \t ", "   ", "", {"", ""}},
      {"///", "", "", {"", ""}},
  };
  for (const auto& c : cases) {
    LauncherBundle b;
    b.update_server_url = c.update_server;
    b.news_feed_url = c.news;
    b.changelog_feed_url = c.changelog;
    const auto got = feed_addresses(b);
    EXPECT_EQ(got.news, c.expected.news) << "[" << c.update_server << "] [" << c.news << "]";
    EXPECT_EQ(got.changelog, c.expected.changelog) << "[" << c.update_server << "] [" << c.changelog << "]";
  }
}

TEST(NormalizeSeenMap, KeepsOnlyValuesThatCountAsSet) {
  // A kept value becomes 1 whatever it was: -3, true and "x" alike. Floating-point numbers are
  // dropped even when they equal one, as 1.0 does. The value of "big" does not fit a signed 64-bit
  // integer, so it checks that unsigned numbers count too.
  const json in = {{"int", 1},          {"zero", 0},
                   {"empty", ""},       {"text", "x"},
                   {"true", true},      {"float", 1.5},
                   {"neg", -3},         {"false", false},
                   {"null", nullptr},   {"arr", json::array({1})},
                   {"obj", {{"a", 1}}}, {"big", 18446744073709551615ull},
                   {"float_one", 1.0}};
  EXPECT_EQ(normalize_seen_map(in), (json{{"int", 1}, {"text", 1}, {"true", 1}, {"neg", 1}, {"big", 1}}));
  // Anything but an object gives an empty object, not an error, so the caller gets a map in these
  // cases too.
  for (const json& not_object : {json(nullptr), json::array({"n:id:1"}), json("n:id:1"), json(1)}) {
    EXPECT_EQ(normalize_seen_map(not_object), json::object()) << not_object.dump();
  }
}

TEST(ServerListAddress, Forms) {
  struct Case {
    std::string site, own, language, expected;
  };
  // The site address, the language and the fixed path are joined when the own address is blank or
  // is just that path on the same site without a language. Another own address is used without a
  // language, minus outer blanks and closing slashes. The language is normalized first: " UA "
  // becomes uk, and the unknown xx falls back to en. With both addresses blank the result is
  // empty.
  const std::vector<Case> cases = {
      {"https://tessaris.example", "", "uk", "https://tessaris.example/uk/api/home-hero-servers"},
      {" https://tessaris.example// ", "", "ru", "https://tessaris.example/ru/api/home-hero-servers"},
      {"https://tessaris.example", "https://tessaris.example/api/home-hero-servers/", "uk",
       "https://tessaris.example/uk/api/home-hero-servers"},
      {"https://tessaris.example/", "  https://tessaris.example/api/home-hero-servers ", "el",
       "https://tessaris.example/el/api/home-hero-servers"},
      {"https://cdn.example.org/test", "https://tessaris.example/api/home-hero-servers", "uk",
       "https://tessaris.example/api/home-hero-servers"},
      {"https://cdn.example.org/test", "https://tessaris.example/api/home-hero-servers", "en",
       "https://tessaris.example/api/home-hero-servers"},
      {"", "https://tessaris.example/api/home-hero-servers//", "uk", "https://tessaris.example/api/home-hero-servers"},
      // The default path must match exactly, not as a prefix.
      {"https://tessaris.example", "https://tessaris.example/api/home-hero-servers?x=1", "uk",
       "https://tessaris.example/api/home-hero-servers?x=1"},
      {"https://tessaris.example", "", " UA ", "https://tessaris.example/uk/api/home-hero-servers"},
      {"https://tessaris.example", "", "xx", "https://tessaris.example/en/api/home-hero-servers"},
      {"", "", "uk", ""},
      {" / ", "  ", "uk", ""},
  };
  for (const auto& c : cases) {
    LauncherBundle b;
    b.site_url = c.site;
    b.home_hero_servers_url = c.own;
    EXPECT_EQ(server_list_address(b, c.language), c.expected) << "[" << c.site << "] [" << c.own << "] " << c.language;
  }
}

TEST(ServerPanel, EnabledByEitherAddress) {
  LauncherBundle b;
  // An address of blanks counts as missing, so a space and a tab leave the panel off.
  b.site_url = " ";
  b.home_hero_servers_url = "\t";
  EXPECT_FALSE(server_panel_enabled(b));
  b.site_url = "https://tessaris.example";
  EXPECT_TRUE(server_panel_enabled(b));
  b.site_url = "";
  b.home_hero_servers_url = "https://tessaris.example/api/home-hero-servers";
  EXPECT_TRUE(server_panel_enabled(b));
}

TEST(ServerListUserAgent, NamesTheBuildSite) {
  EXPECT_EQ(server_list_user_agent("https://tessaris.example"),
            "OrvaneUpdater/1.0 (home-hero-servers; +https://tessaris.example)");
  // Only that the site is not empty is checked here, not its value.
  EXPECT_FALSE(agent_site().empty());
}

TEST(ServerListRefresh, RaisedOnceWakesOnce) {
  ServerListRefresh refresh;
  // This source is never asked to stop, so a false result below can only mean that the time ran
  // out.
  std::stop_source never;
  EXPECT_FALSE(refresh.wait_for(10ms, never.get_token()));
  refresh.raise();
  // Two raises before a wait make one signal: the first wait takes it, and the next one runs out
  // its 10 ms.
  refresh.raise();
  EXPECT_TRUE(refresh.wait_for(10s, never.get_token()));
  EXPECT_FALSE(refresh.wait_for(10ms, never.get_token()));  // consumed
}

TEST(ServerListRefresh, WakesAWaiterAndEndsOnStop) {
  ServerListRefresh refresh;
  std::stop_source never;
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = refresh.wait_for(60s, never.get_token()); });
  // Gives the thread time to enter its wait, so that the raise meets a sleeping waiter. If the
  // thread is late, the raise is kept for it and the result is the same.
  std::this_thread::sleep_for(20ms);
  refresh.raise();
  waiter.join();  // would block for a minute if the raise were missed
  EXPECT_TRUE(woke);

  std::stop_source stop;
  // Starts as true, so the check at the end proves that the wait returned false and not merely
  // that the variable was left alone.
  std::atomic<bool> raised{true};
  std::thread stopped([&] { raised = refresh.wait_for(60s, stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  stopped.join();
  EXPECT_FALSE(raised);
}

// A stop that comes while the waiter is starting or ending its wait: the
// waiter's stop callback may then be running on the stopping thread as the
// waiter removes it, and the removal waits for it to finish. Each round
// must end.
TEST(ServerListRefresh, AStopRacingTheWaitEndsIt) {
  ServerListRefresh refresh;
  // There is no pause between starting the thread and stopping it, so the stop can land before,
  // during or after the setup of the wait; many rounds make it likelier to meet each moment. A
  // stop that got lost would hold its round for up to 60 s.
  for (int round = 0; round < 500; ++round) {
    std::stop_source stop;
    std::atomic<bool> raised{true};
    std::thread waiter([&] { raised = refresh.wait_for(60s, stop.get_token()); });
    stop.request_stop();
    waiter.join();
    ASSERT_FALSE(raised) << round;
  }
}

// The demo documents stay readable by the launcher: parsed within the caps,
// one list per language in the canonical forms, and rows for the server panel.
TEST(DemoContent, DocumentsAreUsable) {
  const std::filesystem::path dir = std::filesystem::path(LAUNCHER_SOURCE_DIR) / "scripts" / "demo-content";
  // Uses EXPECT because ASSERT cannot return from a lambda that has a result. A document that is
  // missing or does not parse comes back as null, and the array checks below then fail.
  const auto load = [&](const char* name, std::size_t cap) {
    auto text = platform::read_file(dir / name);
    EXPECT_TRUE(text.has_value()) << name;
    if (!text) return json();
    EXPECT_LE(text->size(), cap) << name;
    auto doc = parse_json_bounded(*text);
    EXPECT_TRUE(doc.has_value()) << name << ": " << doc.error();
    return doc ? *doc : json();
  };
  json news = load("news.json", kFeedMaxBodyBytes);
  json changelog = load("changelog.json", kFeedMaxBodyBytes);
  for (const char* lang : {"el", "en", "es", "pt", "ru", "uk"}) {
    // Indexing a mutable json with an absent key adds it as null and does not throw, so a missing
    // language shows up as a failed is_array.
    ASSERT_TRUE(news["news"][lang].is_array()) << lang;
    EXPECT_GE(news["news"][lang].size(), 3u) << lang;
    ASSERT_TRUE(changelog["changelog"][lang].is_array()) << lang;
    for (auto& entry : changelog["changelog"][lang]) {
      for (const char* member : {"date", "title", "body", "footer"}) EXPECT_TRUE(entry[member].is_string()) << lang;
    }
  }
  json servers = load("servers.json", kServerListMaxBodyBytes);
  ASSERT_TRUE(servers["rows"].is_array());
  EXPECT_GE(servers["rows"].size(), 3u);
}

// A feed the start missed is fetched again at each retry until it arrives
// once; a feed the start had, or one without an address, never is.
TEST(FeedRetry, FetchesWhatTheStartMissedUntilItArrives) {
  std::vector<std::string> asked;
  int news_failures = 2;
  // The callback takes the place of the network: it records each address, fails the news twice and
  // then answers. The address is tested before the counter, so a request for the changelog would
  // not use up a failure.
  FeedRetry retry({"https://news.test/n.json", "https://news.test/c.json"},
                  [&](const std::string& url) -> std::optional<json> {
                    asked.push_back(url);
                    if (url.ends_with("n.json") && news_failures-- > 0) return std::nullopt;
                    return json{{"news", json::array()}};
                  });
  auto [tx, rx] = make_channel<HostEvent>();
  retry.retry(tx);
  EXPECT_TRUE(asked.empty()) << "nothing before the start's own fetch is known";

  // Null stands for a feed that was missed, while an array counts as received even when empty. Of
  // the four retries that follow, two use up news_failures, the third delivers the news and the
  // fourth asks for nothing, which leaves three requests in asked.
  retry.set_start_documents(json(nullptr), json::array());  // news missed, changelog had
  retry.retry(tx);
  retry.retry(tx);
  // try_recv does not block, so it can show that the two failed attempts sent no event.
  EXPECT_FALSE(rx.try_recv().has_value());
  retry.retry(tx);
  auto e = rx.try_recv();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(std::get<ev::FeedDocument>(*e).kind, "news");
  EXPECT_EQ(std::get<ev::FeedDocument>(*e).document, (json{{"news", json::array()}}));
  retry.retry(tx);
  EXPECT_EQ(asked, std::vector<std::string>(3, "https://news.test/n.json"));
  EXPECT_FALSE(rx.try_recv().has_value());

  // Shares asked with the first object: a count that stays at 3 shows that this callback was not
  // called, although both start documents are null.
  FeedRetry none({"", ""}, [&](const std::string& url) -> std::optional<json> {
    asked.push_back(url);
    return json::object();
  });
  none.set_start_documents(json(nullptr), json(nullptr));
  none.retry(tx);
  EXPECT_EQ(asked.size(), 3u) << "a feed without an address is never fetched";
}

}  // namespace
}  // namespace launcher::app
