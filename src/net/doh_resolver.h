#pragma once
// Name resolution through a DNS-over-HTTPS JSON service (A records only),
// falling back to the system resolver when the service's answer holds no
// usable address.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace launcher::net {

// The two public resolvers, reached by IP literal over TLS.
inline constexpr std::string_view kCloudflareDohEndpoint = "https://1.1.1.1/dns-query";
inline constexpr std::string_view kGoogleDohEndpoint = "https://8.8.8.8/resolve";

// An answer with a few records takes a few hundred bytes; a larger body ends
// the lookup with an error instead of filling the memory.
inline constexpr std::size_t kMaxDohAnswerBytes = 64u << 10;

class DohResolver {
 public:
  // `endpoint`: the full address of the JSON interface; `transport`: the
  // client that carries the queries.
  DohResolver(std::string endpoint, HttpClient transport);

  // Addresses of `host` as text ("192.0.2.1", "2001:db8::1"), in order;
  // never empty on success. Nothing is cached. `timeout` caps the query
  // (the transport's own limit applies too); `cancelled` stops it.
  std::expected<std::vector<std::string>, std::string> lookup(
      std::string_view host, const std::function<bool()>& cancelled = {},
      std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  HttpClient transport_;
};

// The query URL: endpoint + "?name=" + host + "&type=A" (host as given).
std::string doh_query_url(std::string_view endpoint, std::string_view host);

// IPv4 addresses of the A records of a DNS JSON answer, in order; other
// record types and malformed entries are skipped.
std::vector<std::string> doh_a_records(const nlohmann::json& document);

// A complete dotted IPv4 address of at most 15 bytes ("10.0.0.1"; not
// "10.0.0", "010.0.0.1", "1.2.3.4 ").
bool is_dotted_ipv4(std::string_view text);

// The system resolver: every address of `host` (IPv4 and IPv6, in the
// system's order); an IP literal is returned as it is.
std::expected<std::vector<std::string>, std::string> system_resolve(std::string_view host);

}  // namespace launcher::net
