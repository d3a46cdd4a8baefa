#pragma once
// The news and changelog feeds: where the two documents are, fetching one at
// start, and the per-user record of the entries the player has seen
// ("feed_seen.json").
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bundle.h"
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
