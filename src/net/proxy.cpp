#include "net/proxy.h"

#include <array>
#include <memory>

#include <curl/curl.h>

#include "net/text.h"

namespace launcher::net {

std::expected<std::optional<std::string>, std::string> parse_proxy(std::string_view text) {
  std::string value(trim(text));
  if (value.empty()) return std::optional<std::string>{};
  if (value.find("://") == std::string::npos) value = "http://" + value;

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::unexpected(std::string("out of memory"));
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, value.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));

  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return std::unexpected(std::string("no scheme"));
  }
  std::string s = scheme;
  curl_free(scheme);
  static constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                               "socks4a", "socks5", "socks5h"};
  bool known = false;
  for (auto k : kSchemes) known = known || s == k;
  if (!known) return std::unexpected("unsupported proxy scheme: " + s);

  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return std::unexpected(std::string("proxy without host"));
  }
  bool empty_host = host[0] == '\0';
  curl_free(host);
  if (empty_host) return std::unexpected(std::string("proxy without host"));
  return std::optional<std::string>(value);
}

}  // namespace launcher::net
