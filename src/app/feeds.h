#pragma once
// The news and changelog feeds: where the two documents are, fetching one at
// start, and the per-user record of the entries the player has seen
// ("feed_seen.json").
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bundle.h"
#include "core/messages_fwd.h"
#include "net/http_client.h"

namespace launcher::app {

// A feed body larger than this is not read. Real feeds are far smaller, and a
// parsed document can take some 35 times its text in memory.
inline constexpr std::size_t kFeedMaxBodyBytes = 2u << 20;

struct FeedAddresses {
  std::string news;       // "" = none
  std::string changelog;  // "" = none
};

// `news_feed_url` trimmed, else the trimmed `update_server_url` without its
// trailing "/" + "/updater/news.json", else ""; the changelog likewise with
// `changelog_feed_url` and "/updater/changelog.json".
FeedAddresses feed_addresses(const LauncherBundle& bundle);

// GET `url` with the feed client (total 8 s) and parse the body as any JSON
// value, returned unchanged. nullopt on any failure; a bad status and an
// unparsable body log a warning (target Launcher::gui), transport failures
// (time-out, refused, body over kFeedMaxBodyBytes) log nothing.
std::optional<nlohmann::json> fetch_feed_document(const std::string& url);
std::optional<nlohmann::json> fetch_feed_document(const std::string& url, const net::HttpClient& client);

// The feeds the start could not fetch, fetched again at each later call of
// `retry` (the window's server-list refresh) until each has arrived once.
class FeedRetry {
 public:
  using Fetch = std::function<std::optional<nlohmann::json>(const std::string& url)>;
  FeedRetry(FeedAddresses addresses, Fetch fetch) : addresses_(std::move(addresses)), fetch_(std::move(fetch)) {}
  // What the start had of the two feeds (null: nothing). Before this, `retry`
  // does nothing: the start's own fetch may still be under way.
  void set_start_documents(const nlohmann::json& news, const nlohmann::json& changelog);
  // One fetch of every feed with an address that is still missing; each that
  // arrives is sent as FeedDocument and not fetched again.
  void retry(const EventSender& events);

 private:
  FeedAddresses addresses_;
  Fetch fetch_;
  std::mutex mu_;
  bool started_ = false;
  bool news_missing_ = false;
  bool changelog_missing_ = false;
};

// The members of `value` (an object) that count as set — a non-empty string,
// a non-zero integer or true — each mapped to 1; {} for anything else.
nlohmann::json normalize_seen_map(const nlohmann::json& value);

// {"changelog": {...}, "news": {...}} from "feed_seen.json"; both maps empty
// when the file is missing, unreadable or not JSON.
nlohmann::json load_feed_seen();

// Normalises the page's payload ({news, changelog}) and replaces the file
// (two-space indentation, "changelog" first), creating its folder.
std::expected<void, std::string> save_feed_seen(const nlohmann::json& payload);

}  // namespace launcher::app
