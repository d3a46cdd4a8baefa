/*
 * Works out where the news and changelog feeds are, fetches them as JSON and keeps the record of
 * entries already seen. An address from feed_addresses goes to fetch_feed_document, and FeedRetry
 * repeats the fetch for a feed that had nothing at the start. The seen record passes through the
 * same normalisation on load and on save, so its two maps hold nothing but names mapped to 1.
 * FeedRetry shares its flags between threads under a mutex, and its retry does nothing until
 * set_start_documents has been called.
 */
#include "app/feeds.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/messages.h"
#include "core/state_file.h"
#include "core/json_limits.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/http_profiles.h"
#include "platform/atomic_file.h"

namespace launcher::app {
namespace {

// A feed's own address wins over the server's base. With neither set the result is "", which
// FeedRetry takes as a feed that does not exist and so never as missing.
std::string feed_address(const std::string& own_url, const std::string& base, std::string_view path) {
  const auto own = text::trim(own_url);
  if (!own.empty()) return std::string(own);
  if (base.empty()) return {};
  return base + std::string(path);
}

bool counts_as_set(const nlohmann::json& v) {
  // The unsigned test stands before the integer one because nlohmann's is_number_integer is true
  // for unsigned values too.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_boolean()) return v.get<bool>();
  return false;  // floating-point numbers, null, arrays, objects
}

// The member `key` of `doc` when `doc` is an object that has it, else null.
const nlohmann::json& member_or_null(const nlohmann::json& doc, const char* key) {
  // Static, because the function returns a reference: a local null would be gone by the time the
  // caller reads it. The other result points into `doc`, which must outlive its use.
  static const nlohmann::json null_value;
  if (!doc.is_object()) return null_value;
  auto it = doc.find(key);
  return it == doc.end() ? null_value : *it;
}

nlohmann::json seen_record(const nlohmann::json& doc) {
  return {{"changelog", normalize_seen_map(member_or_null(doc, "changelog"))},
          {"news", normalize_seen_map(member_or_null(doc, "news"))}};
}

}  // namespace

FeedAddresses feed_addresses(const LauncherBundle& bundle) {
  // Both paths begin with "/", so a base that kept its own would give "//updater/news.json".
  const std::string base(text::strip_trailing(text::trim(bundle.update_server_url), '/'));
  return {feed_address(bundle.news_feed_url, base, "/updater/news.json"),
          feed_address(bundle.changelog_feed_url, base, "/updater/changelog.json")};
}

std::optional<nlohmann::json> fetch_feed_document(const std::string& url) {
  return fetch_feed_document(url, net::make_feed_client());
}

std::optional<nlohmann::json> fetch_feed_document(const std::string& url, const net::HttpClient& client) {
  net::HttpRequest request;
  request.url = url;
  request.max_body_bytes = kFeedMaxBodyBytes;
  auto response = client.send(request);
  if (!response) return std::nullopt;
  if (!response->ok()) {
    log::get(log::kGui)->warn("Новости: {} — HTTP {}", url, response->status_line());
    return std::nullopt;
  }
  auto doc = parse_json_bounded(response->body);
  // A body that is the JSON value null parses well and comes back as a filled optional, so callers
  // that need content test is_null() as well.
  if (!doc) {
    log::get(log::kGui)->warn("Новости: не удалось разобрать JSON с {}: {}", url, doc.error());
    return std::nullopt;
  }
  return std::move(*doc);
}

nlohmann::json normalize_seen_map(const nlohmann::json& value) {
  auto out = nlohmann::json::object();
  if (!value.is_object()) return out;
  for (const auto& [name, v] : value.items()) {
    // Any set value becomes 1: {"a": true, "b": 0, "c": "x"} gives {"a": 1, "c": 1}.
    if (counts_as_set(v)) out[name] = 1;
  }
  return out;
}

nlohmann::json load_feed_seen() {
  const auto path = feed_seen_path();
  if (!path) return seen_record(nullptr);
  auto text = read_state_file(*path, state_limits::kFeedSeen);
  if (!text) return seen_record(nullptr);
  auto doc = parse_json_bounded(*text);
  if (!doc) return seen_record(nullptr);
  return seen_record(*doc);
}

std::expected<void, std::string> save_feed_seen(const nlohmann::json& payload) {
  const auto record = seen_record(payload);
  const auto path = feed_seen_path();
  if (!path) return std::unexpected(std::string("Не удалось определить путь для feed_seen.json"));
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // Names come from the page; a name that is not UTF-8 is stored repaired rather than failing the save.
  return platform::write_file_atomic(*path, record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void FeedRetry::set_start_documents(const nlohmann::json& news, const nlohmann::json& changelog) {
  std::lock_guard lock(mu_);
  started_ = true;
  // A feed without an address is not marked missing, so retry never fetches an empty URL.
  news_missing_ = !addresses_.news.empty() && news.is_null();
  changelog_missing_ = !addresses_.changelog.empty() && changelog.is_null();
}

void FeedRetry::retry(const EventSender& events) {
  std::unique_lock lock(mu_);
  if (!started_) return;
  // Copied under the lock for use after it is released; the addresses and the fetch function need
  // no lock, as nothing changes them after construction.
  const bool news = news_missing_, changelog = changelog_missing_;
  lock.unlock();
  // The fetches run without the lock: a slow feed holds up nobody.
  const auto again = [&](const std::string& kind, const std::string& url, bool& missing) {
    auto doc = fetch_(url);
    // The flag stays set here, so the next retry asks for this feed again.
    if (!doc || doc->is_null()) return;
    log::get(log::kGui)->info("Лента получена повторно: {}", kind);
    {
      std::lock_guard relock(mu_);
      missing = false;
    }
    (void)events.send(ev::FeedDocument{kind, std::move(*doc)});
  };
  if (news) again("news", addresses_.news, news_missing_);
  if (changelog) again("changelog", addresses_.changelog, changelog_missing_);
}

}  // namespace launcher::app
