#include "net/doh_resolver.h"

#include "platform/socket_api.h"

#include <utility>

namespace launcher::net {

DohResolver::DohResolver(std::string endpoint, HttpClient transport)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)) {}

std::string doh_query_url(std::string_view endpoint, std::string_view host) {
  return std::string(endpoint) + "?name=" + std::string(host) + "&type=A";
}

bool is_dotted_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  // Systems disagree on octets with a leading zero (octal to some, decimal to
  // others): none is taken.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '0' && (i == 0 || text[i - 1] == '.') && text[i + 1] >= '0' && text[i + 1] <= '9') return false;
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

std::vector<std::string> doh_a_records(const nlohmann::json& document) {
  std::vector<std::string> out;
  if (!document.is_object()) return out;
  auto answer = document.find("Answer");
  if (answer == document.end() || !answer->is_array()) return out;
  for (const auto& record : *answer) {
    if (!record.is_object()) continue;
    auto type = record.find("type");
    auto data = record.find("data");
    if (type == record.end() || data == record.end()) continue;
    // Type 1 is an A record. An answer may also list the CNAME chain (type 5) that led to it,
    // whose data is a name and not an address.
    if (!type->is_number_integer() || type->get<long long>() != 1) continue;
    if (!data->is_string()) continue;
    const auto& text = data->get_ref<const std::string&>();
    if (is_dotted_ipv4(text)) out.push_back(text);
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> system_resolve(std::string_view host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the system may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // getaddrinfo needs a terminating null, which a string_view does not promise.
  std::string name(host);
  int rc = ::getaddrinfo(name.c_str(), "0", &hints, &res);
  if (rc != 0) return std::unexpected("failed to lookup address information: " + std::string(gai_strerror(rc)));
  std::vector<std::string> out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* src = nullptr;
    if (p->ai_family == AF_INET) {
      src = &reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr;
    } else if (p->ai_family == AF_INET6) {
      src = &reinterpret_cast<const sockaddr_in6*>(p->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (::inet_ntop(p->ai_family, src, buf, sizeof buf)) out.emplace_back(buf);
  }
  ::freeaddrinfo(res);
  if (out.empty()) return std::unexpected(std::string("failed to lookup address information: no address"));
  return out;
}

std::expected<std::vector<std::string>, std::string> DohResolver::lookup(
    std::string_view host, const std::function<bool()>& cancelled,
    std::optional<std::chrono::milliseconds> timeout) const {
  HttpRequest request;
  request.url = doh_query_url(endpoint_, host);
  request.headers = {{"Accept", "application/dns-json"}};
  request.cancelled = cancelled;
  request.max_body_bytes = kMaxDohAnswerBytes;
  if (timeout) {
    auto profile_total = transport_.profile().total_timeout;
    request.total_timeout = profile_total.count() > 0 ? std::min(*timeout, profile_total) : *timeout;
  }
  auto response = transport_.send(request);
  if (!response) return std::unexpected(response.error());
  // The status is not examined: an error object from the service is JSON too.
  auto document = response->json();
  if (!document) return std::unexpected(document.error());
  auto addresses = doh_a_records(*document);
  if (!addresses.empty()) return addresses;
  return system_resolve(host);
}

}  // namespace launcher::net
