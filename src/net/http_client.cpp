#include "net/http_client.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include <curl/curl.h>

#include "platform/socket_api.h"

#include "core/utf8_path.h"
#include "net/doh_resolver.h"
#include "net/http_error.h"
#include "net/http_status.h"
#include "net/text.h"
#include "platform/platform.h"
#include "platform/tls_roots.h"

namespace launcher::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a running transfer checks its cancel flag and stall clock.
constexpr int kPollIntervalMs = 20;
// Pooled handles (each with its own connection cache) kept per client.
constexpr std::size_t kMaxPooledHandles = 16;

// libcurl's global set-up must run before other libcurl use and is not thread-safe in every build,
// so the first client does it once for the process.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;  // as in the URL; IPv6 literals keep their brackets
  long port = 0;
};

// Uses libcurl's own parser, so host and port agree with what the transfer will use. On nullopt
// perform skips the custom resolver and leaves it to libcurl to report the bad URL.
std::optional<UrlParts> split_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  char* p = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &p, 0) != CURLUE_OK) return std::nullopt;
  parts.scheme = p;
  curl_free(p);
  if (curl_url_get(u.get(), CURLUPART_HOST, &p, 0) != CURLUE_OK) return std::nullopt;
  parts.host = p;
  curl_free(p);
  if (curl_url_get(u.get(), CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    parts.port = std::strtol(p, nullptr, 10);
    curl_free(p);
  }
  return parts;
}

bool is_ip_literal(const std::string& host) {
  if (host.starts_with("[")) return true;
  // Sized for the IPv6 form, the larger of the two that inet_pton writes here.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// One CURLOPT_RESOLVE entry: "host:port:addr1,[v6addr],...".
std::string resolve_entry(const UrlParts& parts, const std::vector<std::string>& addresses) {
  std::string entry = parts.host + ":" + std::to_string(parts.port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) entry += ",";
    const auto& a = addresses[i];
    entry += a.find(':') != std::string::npos ? "[" + a + "]" : a;
  }
  return entry;
}

// Owns a libcurl string list. libcurl keeps the pointer and does not copy the strings, so the list
// must live until the transfer is over and the option is cleared.
struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

// State of one transfer, seen by the libcurl callbacks.
struct Transfer {
  HttpResponse response;
  bool streamed = false;
  const HeadCallback* on_head = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  // Guards the single delivery: the end of the headers, the first body data and the end of perform
  // may each try it.
  bool head_delivered = false;
  bool stopped_by_head = false;
  // Why the body was cut short: the receiver's own text or the size limit. perform prefers it to
  // libcurl's general write error.
  std::optional<std::string> chunk_error;
  std::optional<std::size_t> max_body;
  const std::string* url = nullptr;
  // Start of the current silence for the stall check; header lines move it as well as body data.
  Clock::time_point last_data;
  CURL* easy = nullptr;
};

// Whether libcurl will follow this response (so it is not the final one).
bool is_followed(const HttpResponse& r) {
  // Interim 1xx heads are followed by the real one. A 304, or a 3xx without Location, leads
  // nowhere and is final.
  if (r.status >= 100 && r.status < 200) return true;
  return r.status >= 300 && r.status < 400 && r.status != 304 && r.headers.contains("location");
}

// Returns false when the head callback asked to stop.
bool deliver_head(Transfer& t) {
  if (t.head_delivered) return true;
  t.head_delivered = true;
  char* url = nullptr;
  // The address after redirects. The string belongs to libcurl, so it is copied.
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) t.response.effective_url = url;
  t.response.reason = std::string(reason_phrase(t.response.status));
  t.last_data = Clock::now();
  if (t.on_head && *t.on_head && !(*t.on_head)(t.response)) {
    t.stopped_by_head = true;
    return false;
  }
  return true;
}

size_t header_cb(char* buffer, size_t size, size_t nitems, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  size_t n = size * nitems;
  std::string_view line(buffer, n);
  t.last_data = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim one) starts afresh.
    t.response.headers.clear();
    t.response.status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos)
      t.response.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return n;
  }
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) {
    if (!is_followed(t.response) && !deliver_head(t)) return 0;
    return n;
  }
  auto colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    t.response.headers[ascii_lower(trim(trimmed.substr(0, colon)))] = std::string(trim(trimmed.substr(colon + 1)));
  }
  return n;
}

size_t write_cb(char* data, size_t size, size_t nmemb, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  size_t n = size * nmemb;
  // Makes sure the receiver has seen the head before its first chunk; later calls return at once.
  if (!deliver_head(t)) return 0;
  t.last_data = Clock::now();
  if (!t.streamed) {
    // Checked before appending, so the stored body never exceeds the limit, though it may equal
    // it. With a limit of 65536 and 60000 bytes held, a chunk of 16384 is refused whole.
    if (t.max_body && t.response.body.size() + n > *t.max_body) {
      t.chunk_error = body_too_large_text(*t.url, *t.max_body);
      return 0;
    }
    t.response.body.append(data, n);
    return n;
  }
  // Without a chunk callback the data is dropped and the transfer goes on.
  if (t.on_chunk && *t.on_chunk) {
    auto err = (*t.on_chunk)(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), n));
    if (err) {
      t.chunk_error = std::move(*err);
      return 0;
    }
    // Time the receiver spent on the chunk (a speed limit waits here) is no
    // silence of the server.
    t.last_data = Clock::now();
  }
  return n;
}

// 30000 ms becomes "30 s", while 1500 ms stays "1500 ms".
std::string format_limit(milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

// ---------------------------------------------------------------------------

std::string body_too_large_text(std::string_view url, std::size_t limit) {
  return "error decoding response body for url (" + std::string(url) + "): the body is larger than " +
         std::to_string(limit) + " bytes";
}

std::string HttpResponse::status_line() const { return net::status_line(status); }

// The keys are stored in lower case, so a name with capitals finds nothing.
std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  const auto value = header("content-length");
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool HttpResponse::encoded() const {
  const auto value = header("content-encoding");
  if (!value) return false;
  const auto v = ascii_lower(trim(*value));
  return !v.empty() && v != "identity";
}

std::expected<nlohmann::json, std::string> HttpResponse::json() const {
  // With exceptions off the parser returns a discarded value for bad input, an empty body
  // included.
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(std::string("error decoding response body: invalid JSON"));
  return doc;
}

// ---------------------------------------------------------------------------

struct HttpClient::Impl {
  // A plain pair of pointers whose owner is whoever holds it: the idle list or the running
  // request. Copying it does not copy the libcurl objects.
  struct Handle {
    CURLM* multi = nullptr;  // owns the connection cache of this handle
    CURL* easy = nullptr;
  };

  HttpProfile profile;
  // The system's roots followed by the extra CA file, where the TLS library
  // would otherwise trust only the file; "" when the file is handed over as
  // it is.
  std::string roots_and_extra_ca;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, since libcurl names the kind it locks and may hold
  // several kinds at once.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mu;
  std::vector<Handle> idle;

  explicit Impl(HttpProfile p) : profile(std::move(p)) {
    global_init();
    if (profile.ca_bundle.empty() && !profile.extra_ca_file.empty()) roots_and_extra_ca = join_roots_and_extra_ca();
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  ~Impl() {
    // The handles go first: libcurl refuses to free a share that an easy handle still uses.
    for (auto& h : idle) destroy(h);
    if (share) curl_share_cleanup(share);
  }

  std::string join_roots_and_extra_ca() const {
    std::string roots = platform::system_roots_pem_for_ca_file();
    if (roots.empty()) return {};
    std::FILE* f = platform::open_file(path_from_utf8(profile.extra_ca_file), "rb");
    // An unreadable file is handed to libcurl as it is, which reports it.
    if (!f) return {};
    std::string extra;
    char buf[16384];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) extra.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return {};
    return roots + "\n" + extra;
  }

  // The access kind is ignored, so readers take the mutex exclusively too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  static void destroy(Handle& h) {
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
    h = {};
  }

  // Gives the caller sole use of a handle until release. The pool size limits only idle handles:
  // when none is idle a new one is made, however many are in use.
  std::optional<Handle> acquire() {
    {
      std::lock_guard lock(pool_mu);
      if (!idle.empty()) {
        Handle h = idle.back();
        idle.pop_back();
        // Options of the previous request, such as a HEAD or a time limit, would otherwise carry
        // over, because perform sets many of them only when needed.
        curl_easy_reset(h.easy);  // keeps connections, DNS and TLS caches and the share
        return h;
      }
    }
    Handle h{curl_multi_init(), curl_easy_init()};
    if (!h.multi || !h.easy) {
      destroy(h);
      return std::nullopt;
    }
    // Applies to this handle's own cache, so several handles together may keep more connections.
    if (profile.max_idle_per_host > 0) curl_multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, profile.max_idle_per_host);
    if (share) curl_easy_setopt(h.easy, CURLOPT_SHARE, share);
    return h;
  }

  void release(Handle h) {
    std::lock_guard lock(pool_mu);
    if (idle.size() < kMaxPooledHandles) {
      idle.push_back(h);
    } else {
      destroy(h);
    }
  }

  // A pooled handle for one transfer; back to the pool when the lease ends,
  // however the transfer ended, with no pointer into the transfer's frame.
  class Lease {
   public:
    Lease(Impl& owner, Handle h) : owner_(owner), h_(h) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      curl_multi_remove_handle(h_.multi, h_.easy);  // nothing when the transfer took it out
      curl_easy_setopt(h_.easy, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(h_.easy, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(h_.easy, CURLOPT_RESOLVE, nullptr);
      curl_easy_setopt(h_.easy, CURLOPT_HEADERDATA, nullptr);
      curl_easy_setopt(h_.easy, CURLOPT_WRITEDATA, nullptr);
      owner_.release(h_);
    }
    CURL* easy() const { return h_.easy; }
    CURLM* multi() const { return h_.multi; }

   private:
    Impl& owner_;
    Handle h_;
  };

  std::optional<Lease> lease() {
    auto h = acquire();
    if (!h) return std::nullopt;
    return std::optional<Lease>(std::in_place, *this, *h);
  }

  enum class Abort { None, Cancelled, Stalled };
  struct Ended {
    Abort abort = Abort::None;
    CURLcode result = CURLE_OK;
    long os_errno = 0;
  };

  // The CURLOPT_RESOLVE entry of the request's host from the profile's own
  // resolver (none for IP literals or without one); the time it took comes
  // off `total`.
  std::expected<std::optional<std::string>, std::string> resolve(const HttpRequest& req, Clock::time_point started,
                                                                 milliseconds& total) const;
  // Every option of one transfer on `easy`; `t`, `errbuf`, `resolved` and
  // `headers` must outlive it.
  void set_up(CURL* easy, const HttpRequest& req, milliseconds total, Transfer& t, char* errbuf, const SList& resolved,
              const SList& headers) const;
  // Runs the transfer until it ends, is cancelled or stalls.
  static Ended run(const Lease& lease, const HttpRequest& req, Transfer& t, char* errbuf);

  std::expected<HttpResponse, std::string> perform(const HttpRequest& req, bool streamed, const HeadCallback* on_head,
                                                   const ChunkCallback* on_chunk);
};

std::expected<std::optional<std::string>, std::string> HttpClient::Impl::resolve(const HttpRequest& req,
                                                                                 Clock::time_point started,
                                                                                 milliseconds& total) const {
  if (!profile.resolver) return std::nullopt;
  auto parts = split_url(req.url);
  if (!parts || parts->host.empty() || is_ip_literal(parts->host)) return std::nullopt;
  auto addresses =
      profile.resolver->lookup(parts->host, req.cancelled, total.count() > 0 ? std::optional(total) : std::nullopt);
  if (req.cancelled && req.cancelled()) return std::unexpected(std::string(kCancelledError));
  if (!addresses) return std::unexpected(resolve_error_text(req.url, addresses.error()));
  if (total.count() > 0) {
    auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    if (spent >= total) {
      return std::unexpected(request_error_text(req.url, CURLE_OPERATION_TIMEDOUT, "operation timed out"));
    }
    total -= spent;
  }
  return resolve_entry(*parts, *addresses);
}

void HttpClient::Impl::set_up(CURL* easy, const HttpRequest& req, milliseconds total, Transfer& t, char* errbuf,
                              const SList& resolved, const SList& headers) const {
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!profile.ca_bundle.empty()) {
    // Only these roots: the system's certificate folder is left out too.
    curl_easy_setopt(easy, CURLOPT_CAINFO, profile.ca_bundle.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  } else if (!roots_and_extra_ca.empty()) {
    // The system's roots and the file's authorities together (the TLS
    // library trusts only what it is handed). Such an authority seldom
    // publishes revocation lists: a certificate whose revocation cannot be
    // checked is accepted, a revoked one is not.
    // libcurl only reads the bytes (and with NOCOPY keeps pointing at them:
    // they live as long as the client).
    curl_blob blob{const_cast<char*>(roots_and_extra_ca.data()), roots_and_extra_ca.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  } else if (!profile.extra_ca_file.empty()) {
    // This file in place of the system's bundle file; the system's
    // certificate folder is still searched, so its roots stay trusted.
    curl_easy_setopt(easy, CURLOPT_CAINFO, profile.extra_ca_file.c_str());
  }
  // Bodies are asked for as they are; one a server or CDN encodes anyway
  // (gzip, deflate, br, zstd) is decoded before the caller sees it.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (profile.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(profile.connect_timeout.count()));
  }
  if (total.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  if (profile.tcp_nodelay) curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  if (!profile.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, profile.proxy.c_str());
    // A configured proxy carries every request: NO_PROXY from the
    // environment makes no exceptions ("" means: no host bypasses it).
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  } else if (const auto upper = platform::env("HTTP_PROXY");
             upper && !upper->empty() && !platform::env("http_proxy") && req.url.starts_with("http://")) {
    // libcurl reads only the lower-case name for plain HTTP; both are honoured here.
    curl_easy_setopt(easy, CURLOPT_PROXY, upper->c_str());
  }
  if (resolved.list) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolved.list);
  if (headers.list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  if (req.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_cb);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_cb);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
}

HttpClient::Impl::Ended HttpClient::Impl::run(const Lease& lease, const HttpRequest& req, Transfer& t, char* errbuf) {
  Ended e;
  curl_multi_add_handle(lease.multi(), lease.easy());
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(lease.multi(), &running);
    if (mc != CURLM_OK) {
      e.result = CURLE_SEND_ERROR;
      std::snprintf(errbuf, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(lease.multi(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == lease.easy()) e.result = msg->data.result;
      }
      break;
    }
    if (req.cancelled && req.cancelled()) {
      e.abort = Abort::Cancelled;
      break;
    }
    if (req.stall_timeout && Clock::now() - t.last_data > *req.stall_timeout) {
      e.abort = Abort::Stalled;
      break;
    }
    curl_multi_poll(lease.multi(), nullptr, 0, kPollIntervalMs, nullptr);
  }
  if (e.result != CURLE_OK) curl_easy_getinfo(lease.easy(), CURLINFO_OS_ERRNO, &e.os_errno);
  curl_multi_remove_handle(lease.multi(), lease.easy());
  if (e.abort == Abort::None && e.result == CURLE_OK && !t.head_delivered) {
    long code = 0;
    curl_easy_getinfo(lease.easy(), CURLINFO_RESPONSE_CODE, &code);
    if (code) t.response.status = code;
    deliver_head(t);
  }
  return e;
}

std::expected<HttpResponse, std::string> HttpClient::Impl::perform(const HttpRequest& req, bool streamed,
                                                                   const HeadCallback* on_head,
                                                                   const ChunkCallback* on_chunk) {
  const auto started = Clock::now();
  if (req.cancelled && req.cancelled()) return std::unexpected(std::string(kCancelledError));

  // The total limit: the request's own, else none for stall-guarded file
  // transfers, else the profile's.
  milliseconds total = req.total_timeout   ? *req.total_timeout
                       : req.stall_timeout ? milliseconds{0}
                                           : profile.total_timeout;
  auto entry = resolve(req, started, total);
  if (!entry) return std::unexpected(std::move(entry.error()));
  SList resolved;
  if (*entry) resolved.add(**entry);
  SList headers;
  for (const auto& [name, value] : req.headers) { headers.add(value.empty() ? name + ";" : name + ": " + value); }

  Transfer t;
  t.streamed = streamed;
  t.on_head = on_head;
  t.on_chunk = on_chunk;
  t.last_data = started;
  t.max_body = req.max_body_bytes;
  t.url = &req.url;
  char errbuf[CURL_ERROR_SIZE] = {};
  Ended ended;
  {
    auto lease = this->lease();
    if (!lease) return std::unexpected(request_error_text(req.url, CURLE_OUT_OF_MEMORY, ""));
    t.easy = lease->easy();
    set_up(t.easy, req, total, t, errbuf, resolved, headers);
    ended = run(*lease, req, t, errbuf);
  }

  if (ended.abort == Abort::Cancelled) return std::unexpected(std::string(kCancelledError));
  if (ended.abort == Abort::Stalled)
    return std::unexpected(stall_error_text(req.url, format_limit(*req.stall_timeout)));
  if (t.chunk_error) return std::unexpected(std::move(*t.chunk_error));
  if (t.stopped_by_head) return std::move(t.response);
  if (ended.result != CURLE_OK) {
    return std::unexpected(request_error_text(req.url, ended.result, errbuf, static_cast<int>(ended.os_errno)));
  }
  return std::move(t.response);
}

// ---------------------------------------------------------------------------

HttpClient::HttpClient(HttpProfile profile) : impl_(std::make_shared<Impl>(std::move(profile))) {}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
  return impl_->perform(request, false, nullptr, nullptr);
}

// Passing pointers to the callbacks is enough, since perform returns only after the last call to
// them.
std::expected<HttpResponse, std::string> HttpClient::send_streamed(const HttpRequest& request,
                                                                   const HeadCallback& on_head,
                                                                   const ChunkCallback& on_chunk) const {
  return impl_->perform(request, true, &on_head, &on_chunk);
}

std::expected<HttpResponse, std::string> HttpClient::get(std::string_view url) const {
  HttpRequest request;
  request.url = std::string(url);
  return send(request);
}

// The reference stays valid while any copy of the client exists.
const HttpProfile& HttpClient::profile() const { return impl_->profile; }

}  // namespace launcher::net
