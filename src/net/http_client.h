#pragma once
// A small blocking HTTP/1.1 client on libcurl. A client is a cheap, copyable
// handle to one profile (time-outs, proxy, name resolution) and its pool of
// connections; it is safe to use from many threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::net {

class DohResolver;

struct HttpProfile {
  // Zero means "no limit".
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  // libcurl proxy URL ("http://h:p", "socks5h://h:p"); empty: none (env vars honoured).
  std::string proxy;
  // Custom name resolution through DNS-over-HTTPS; null: the system resolver.
  std::shared_ptr<DohResolver> resolver;
  // Idle connections kept per host; 0: libcurl's default.
  long max_idle_per_host = 0;
  bool tcp_nodelay = false;
  // PEM file of the root certificates that server certificates are checked
  // against, instead of the system's root set; empty: the system's set.
  std::string ca_bundle;
  // PEM file of certificate authorities trusted besides the system's root
  // set (ignored when ca_bundle is set); empty: none.
  std::string extra_ca_file;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "HEAD"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Range", "bytes=0-"}
  // Overrides the profile's total time-out for this request when set (zero:
  // no limit).
  std::optional<std::chrono::milliseconds> total_timeout;
  // Abandons the transfer when no body byte arrives for this long (file
  // transfers); the clock starts with the request. When set and
  // total_timeout is not, the request has no total limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Polled during the transfer (also while waiting); true stops it with kCancelledError.
  std::function<bool()> cancelled;
  // Whole-body reads (`send`) stop with body_too_large_text() once the body
  // would grow past this many bytes; unset: no limit.
  std::optional<std::size_t> max_body_bytes;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // standard phrase, e.g. "Not Found"
  // Header names lower-cased; the last value wins.
  std::map<std::string, std::string> headers;
  std::string body;  // empty for streamed requests
  std::string effective_url;

  bool ok() const { return status >= 200 && status < 300; }
  // "404 Not Found"
  std::string status_line() const;
  std::optional<std::string> header(std::string_view lower_name) const;
  // The Content-Length the server announced (digits only); nullopt when it
  // announced none or something else.
  std::optional<std::uint64_t> content_length() const;
  std::expected<nlohmann::json, std::string> json() const;
  // The server encoded the body (a Content-Encoding other than "identity").
  bool encoded() const;
};

// Receives the response head before any body byte; returning false stops the
// transfer without error (the response is returned as it stands).
using HeadCallback = std::function<bool(const HttpResponse& head)>;
// Receives each body chunk; returning an error text stops the transfer, and
// send_streamed returns that text as its error.
using ChunkCallback = std::function<std::optional<std::string>(std::span<const std::byte> chunk)>;

// Error text of a whole-body read stopped by HttpRequest::max_body_bytes.
std::string body_too_large_text(std::string_view url, std::size_t limit);

// Error text of a transfer stopped by HttpRequest::cancelled.
inline constexpr std::string_view kCancelledError = "Операция отменена";

// Every request: HTTP/1.1, redirects followed (at most 10), "Accept: */*"
// unless the request sets its own, no User-Agent unless set,
// "Accept-Encoding: identity" and a body that comes encoded all the same
// (gzip, deflate, br, zstd) decoded (the "content-encoding" header stays in
// the response, Content-Length is the encoded one), certificates verified, the proxy environment variables honoured
// when the profile has no proxy. Failures are texts such as
// "error sending request for url (URL): ..." (see net/http_error.h); an HTTP
// error status is a response, not a failure.
class HttpClient {
 public:
  explicit HttpClient(HttpProfile profile = {});
  // Whole body in memory.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;
  // Body streamed chunk by chunk; HttpResponse::body stays empty.
  std::expected<HttpResponse, std::string> send_streamed(const HttpRequest& request, const HeadCallback& on_head,
                                                         const ChunkCallback& on_chunk) const;
  std::expected<HttpResponse, std::string> get(std::string_view url) const;
  const HttpProfile& profile() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace launcher::net
