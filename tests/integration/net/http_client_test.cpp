/*
 * Runs the HTTP client against real loopback servers and checks what goes over the wire and what
 * callers get back. Most tests register routes on a TestServer, start it, send a request and
 * compare the result with what the handler saw or sent. A reply with an error status is still a
 * result, while failed connections, time-outs, cancellation, size limits and undecodable bodies
 * come back as error text. Later tests build the client from a NetworkConfig or the environment to
 * cover proxies, and use outside helper processes for SOCKS5 and TLS.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/channel.h"
#include "core/messages.h"
#include "core/utf8_path.h"
#include "net/http_profiles.h"
#include "net/text.h"
#include "platform/platform.h"
#include "support/process_setup.h"
#include "support/patcher_fixtures.h"
#include "support/test_server.h"
#ifdef _WIN32
#include "support/windows/user_root.h"
#endif

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::BlackHole;
using test::RefusedPort;
using test::TestServer;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the time bounds in the tests.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sets the URL alone and leaves the other fields at their defaults, so each test states just the
// fields it is about.
HttpRequest get_request(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, SendsOnlyTheExpectedDefaultHeaders) {
  TestServer srv;
  httplib::Headers seen;
  srv.http().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  HttpClient client;
  auto r = client.get(srv.base_url() + "/h");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "ok");
  // Returns a marker for a missing header, which keeps it apart from an empty one. It reads seen
  // by reference, so after the second request it reports that request's headers.
  auto value = [&](const char* name) { return seen.count(name) ? seen.find(name)->second : std::string("<none>"); };
  EXPECT_EQ(value("Accept"), "*/*");
  EXPECT_EQ(value("User-Agent"), "<none>");
  // Bodies are asked for as they are.
  EXPECT_EQ(value("Accept-Encoding"), "identity");

  // A request's own Accept replaces the default; other headers are added as given.
  HttpRequest req = get_request(srv.base_url() + "/h");
  req.headers = {{"Accept", "application/dns-json"}, {"User-Agent", "Launcher/1"}, {"Range", "bytes=5-"}};
  ASSERT_TRUE(client.send(req));
  // httplib keeps headers in a multimap, so a default sent beside the request's own Accept would
  // give a count of 2.
  EXPECT_EQ(seen.count("Accept"), 1u);
  EXPECT_EQ(value("Accept"), "application/dns-json");
  EXPECT_EQ(value("User-Agent"), "Launcher/1");
  EXPECT_EQ(value("Range"), "bytes=5-");
}

TEST(HttpClient, ReportsStatusReasonAndHeadersWithoutTreatingErrorsAsFailures) {
  TestServer srv;
  srv.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("X-Mixed-Case", "v1");
    res.set_content("nope", "text/plain");
  });
  srv.http().Get("/odd", [](const httplib::Request&, httplib::Response& res) {
    // A 2xx code without a standard reason phrase: it still counts as ok, and the status line
    // shows a placeholder for the reason.
    res.status = 299;
    res.set_content("x", "text/plain");
  });
  srv.start();
  HttpClient client;
  auto r = client.get(srv.base_url() + "/missing");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(r->ok());
  EXPECT_EQ(r->reason, "Not Found");
  EXPECT_EQ(r->status_line(), "404 Not Found");
  // The name is asked for in lower case although the server sent it in mixed case, so the search
  // has to ignore case.
  EXPECT_EQ(r->header("x-mixed-case"), "v1");
  EXPECT_EQ(r->body, "nope");
  EXPECT_EQ(r->effective_url, srv.base_url() + "/missing");

  auto odd = client.get(srv.base_url() + "/odd");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->ok());
  EXPECT_EQ(odd->status_line(), "299 <unknown status code>");
}

TEST(HttpClient, HeadReturnsTheHeadWithoutBody) {
  TestServer srv;
  std::atomic<int> heads{0};
  srv.http().Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
    // httplib serves HEAD through the Get handler, so the method is checked to prove that a real
    // HEAD arrived and not a GET whose body was dropped.
    if (req.method == "HEAD") ++heads;
    res.set_content("healthy body", "text/plain");
  });
  srv.start();
  HttpClient client;
  HttpRequest req = get_request(srv.base_url() + "/health");
  req.method = "HEAD";
  auto r = client.send(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(heads.load(), 1);
  EXPECT_TRUE(r->body.empty());
  // The length is that of the body a GET would return: "healthy body" has 12 characters.
  EXPECT_EQ(r->header("content-length"), "12");
}

TEST(HttpClient, FollowsUpToTenRedirects) {
  TestServer srv;
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  srv.http().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      // Even numbers answer 301 and odd ones 302, so a chain mixes both codes: /hop/10 gives 301
      // to /hop/9, which gives 302 to /hop/8.
      res.set_redirect("/hop/" + std::to_string(n - 1), n % 2 ? 302 : 301);
    }
  });
  srv.start();
  HttpClient client;
  // From 10 down to 0 takes exactly ten redirects and eleven requests, the longest chain that is
  // followed.
  auto ten = client.get(srv.base_url() + "/hop/10");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->effective_url, srv.base_url() + "/hop/0");

  // One redirect too many is a failure, not a 3xx result. The error names the URL first asked for,
  // not the hop where the client stopped.
  auto eleven = client.get(srv.base_url() + "/hop/11");
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("error sending request for url (" + srv.base_url() + "/hop/11)"), std::string::npos)
      << eleven.error();
}

// A server or CDN that encodes bodies it was not asked to: the caller gets
// the bytes of the document; a body that does not decode is a failure.
TEST(HttpClient, DecodesBodiesTheServerEncodedAnyway) {
  TestServer srv;
  // The document is 17 bytes of text and 70,000 more bytes, compared whole below, so a loss
  // anywhere in the decoded output shows.
  const std::string doc = "{\"version\": \"7\"}\n" + launcher::patcher::test::random_bytes(70000, 3);
  const struct {
    const char* path;
    const char* encoding;
    std::string body;
  } cases[] = {
      {"/gzip", "gzip", launcher::patcher::test::gzip_compress(doc)},
      {"/deflate", "deflate", launcher::patcher::test::gzip_compress(doc, true)},
      {"/br", "br", launcher::patcher::test::brotli_compress(doc)},
      {"/zstd", "zstd", launcher::patcher::test::zstd_compress(doc)},
      {"/identity", "identity", doc},
  };
  // The handlers hold references to the array's elements, not to copies made for one pass, so they
  // stay valid after the loop.
  for (const auto& c : cases)
    srv.http().Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", c.encoding);
      res.set_content(c.body, "application/json");
    });
  std::string broken = launcher::patcher::test::gzip_compress(launcher::patcher::test::random_bytes(5000, 1));
  // The damage starts at byte 20, past gzip's fixed 10-byte header, so the body still begins like
  // gzip and the fault lies in what follows.
  for (std::size_t i = 20; i < 60; ++i) broken[i] = static_cast<char>(broken[i] ^ 0x5a);
  srv.http().Get("/broken", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(broken, "application/octet-stream");
  });
  srv.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = HttpClient().get(srv.base_url() + c.path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, doc);
    // encoded() tells what the server declared, even though the body already holds the decoded
    // bytes.
    EXPECT_EQ(r->encoded(), std::string_view(c.encoding) != "identity");
  }
  EXPECT_FALSE(HttpClient().get(srv.base_url() + "/broken"));
}

TEST(HttpClient, ParsesJsonBodies) {
  TestServer srv;
  srv.http().Get("/good", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"a":[1,2]})", "application/json");
  });
  srv.http().Get("/bad",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
  srv.start();
  HttpClient client;
  auto good = client.get(srv.base_url() + "/good");
  ASSERT_TRUE(good);
  auto doc = good->json();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["a"][1], 2);
  // The request itself succeeds with a body of any kind; only json() fails, because parsing
  // happens when the caller asks for it.
  auto bad = client.get(srv.base_url() + "/bad");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->json());
}

TEST(HttpClient, StreamsChunksAndLetsCallbacksStop) {
  TestServer srv;
  std::string big;
  // The pattern repeats every 26 bytes, which does not divide the usual buffer sizes. Swapping two
  // chunks of 16,384 bytes would show, since 16,384 leaves 4 when divided by 26.
  for (int i = 0; i < 300'000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  srv.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  srv.start();
  HttpClient client;

  std::string got;
  long head_status = 0;
  auto whole = client.send_streamed(
      get_request(srv.base_url() + "/big"),
      [&](const HttpResponse& head) {
        head_status = head.status;
        EXPECT_TRUE(got.empty());  // the head comes before any body byte
        return true;
      },
      [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
        got.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return std::nullopt;
      });
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(got, big);
  // The bytes went to the chunk callback, so the returned response carries the head alone.
  EXPECT_TRUE(whole->body.empty());

  // A chunk callback's error ends the transfer with exactly that text.
  std::size_t received = 0;
  auto refused = client.send_streamed(
      get_request(srv.base_url() + "/big"), [](const HttpResponse&) { return true; },
      [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
        received += chunk.size();
        // The chunk that takes the count past 1000 is the one refused. Its size is up to the
        // client, so the check below asks only that the transfer stopped before the end.
        if (received > 1000) return std::string("too much data");
        return std::nullopt;
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too much data");
  EXPECT_LT(received, big.size());

  // A head callback that declines ends the transfer with the response and no body.
  bool any_chunk = false;
  // Returning false for a 200 is a normal stop: the call still succeeds, unlike a stop by the
  // chunk callback, which turns into an error.
  auto head_only = client.send_streamed(
      get_request(srv.base_url() + "/big"), [](const HttpResponse& head) { return head.status != 200; },
      [&](std::span<const std::byte>) -> std::optional<std::string> {
        any_chunk = true;
        return std::nullopt;
      });
  ASSERT_TRUE(head_only) << head_only.error();
  EXPECT_EQ(head_only->status, 200);
  EXPECT_FALSE(any_chunk);
}

// Answers the head and a first part of the body, then sends nothing until
// `release` is set (or 8 s pass).
void add_stalling_route(TestServer& srv, std::atomic<bool>& release) {
  srv.http().Get("/stall", [&release](const httplib::Request&, httplib::Response& res) {
    // A chunked body has no declared length, so after the first part the client cannot tell
    // whether more will come and has to wait.
    res.set_chunked_content_provider("application/octet-stream", [&release](size_t offset, httplib::DataSink& sink) {
      // The offset is the number of bytes already sent: 0 on the first call and 1000 on the
      // second, which goes on to the wait.
      if (offset == 0) {
        std::string part(1000, 'x');
        sink.write(part.data(), part.size());
        return true;
      }
      // The deadline lets the server thread finish even when a test returns early without setting
      // release.
      auto until = Clock::now() + 8s;
      while (!release && Clock::now() < until) std::this_thread::sleep_for(10ms);
      sink.done();
      return true;
    });
  });
}

TEST(HttpClient, CancelStopsAWaitingTransferPromptly) {
  // The route keeps a reference to this flag, so it is declared before the server and destroyed
  // after it.
  std::atomic<bool> release{false};
  TestServer srv;
  add_stalling_route(srv, release);
  srv.start();
  BlackHole hole;
  HttpClient client;
  // The first URL waits in the middle of a body, the second before any response has come.
  // Cancelling has to work in both states.
  for (const std::string& url : {srv.base_url() + "/stall", hole.base_url() + "/x"}) {
    std::atomic<bool> cancel{false};
    HttpRequest req = get_request(url);
    req.cancelled = [&] { return cancel.load(); };
    // The delay lets the transfer reach its wait first, so the flag changes while the client is
    // blocked and not before it starts.
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      cancel = true;
    });
    auto start = Clock::now();
    auto r = client.send_streamed(req, {}, [](std::span<const std::byte>) -> std::optional<std::string> { return {}; });
    double took = seconds_since(start);
    // The join comes before the checks because a failed ASSERT leaves the function, and destroying
    // a thread that is still joinable ends the process. It also keeps cancel alive until the
    // thread is done with it.
    canceller.join();
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), kCancelledError);
    // The bound is below the 8 s after which the stalling route ends by itself, so a pass means
    // that cancelling ended the transfer.
    EXPECT_LT(took, 5.0) << url;
  }
  // Cancelled before the start: nothing is sent.
  int before = srv.request_count();
  HttpRequest req = get_request(srv.base_url() + "/stall");
  req.cancelled = [] { return true; };
  auto r = client.send(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kCancelledError);
  EXPECT_EQ(srv.request_count(), before);
  // Frees a handler still waiting in the stalling route, so shutting the server down need not wait
  // for the deadline.
  release = true;
}

TEST(HttpClient, StallTimeOutEndsASilentTransferButNotASlowSteadyOne) {
  std::atomic<bool> release{false};
  TestServer srv;
  add_stalling_route(srv, release);
  // 30 pieces 100 ms apart: 3 s in all, never silent for long.
  srv.http().Get("/steady", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      // One byte is sent per call, so the offset is also the number of pieces: calls at 0 to 29
      // send, and the one at 30 ends the body.
      if (offset >= 30) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(100ms);
      sink.write("y", 1);
      return true;
    });
  });
  srv.start();
  // The profile's total limit is shorter than the steady transfer: a stall
  // guard turns it off for the request.
  HttpProfile profile;
  profile.total_timeout = 1s;
  HttpClient client(profile);
  auto sink = [](std::span<const std::byte>) -> std::optional<std::string> { return std::nullopt; };

  HttpRequest stalled = get_request(srv.base_url() + "/stall");
  // The limit is on silence, not on the whole transfer. The 1000 bytes arrive at once, then
  // nothing does, and about 700 ms later the request should fail.
  stalled.stall_timeout = 700ms;
  auto start = Clock::now();
  auto r = client.send_streamed(stalled, {}, sink);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("error sending request for url (" + stalled.url + ")"), std::string::npos) << r.error();
  // Also below the route's own 8 s, so the server ending the body cannot be what finished the
  // call.
  EXPECT_LT(seconds_since(start), 6.0);
  release = true;

  HttpRequest steady = get_request(srv.base_url() + "/steady");
  // Each byte comes about 100 ms after the last, well within 700 ms, so the guard starts afresh
  // each time and the 3 s transfer completes.
  steady.stall_timeout = 700ms;
  std::size_t bytes = 0;
  auto ok = client.send_streamed(steady, {}, [&](std::span<const std::byte> c) -> std::optional<std::string> {
    bytes += c.size();
    return std::nullopt;
  });
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(bytes, 30u);
}

TEST(HttpClient, ConnectionFailuresReadAsSourceProblems) {
  RefusedPort dead;
  BlackHole hole;
  HttpProfile profile;
  // No stall limit is set here, so this total limit is what ends the request to the silent host.
  profile.total_timeout = 1s;
  HttpClient client(profile);

  const std::string refused_url = dead.base_url() + "/game/manifest.json";
  auto refused = client.get(refused_url);
  ASSERT_FALSE(refused);
  // The text starts with the failing URL and then gives the cause, so a message shown by itself
  // still says which source failed.
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (" + refused_url + "): ")) << refused.error();
  EXPECT_NE(refused.error().find("Connection refused"), std::string::npos) << refused.error();

  auto start = Clock::now();
  auto silent = client.get(hole.base_url() + "/x");
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().find("timed out"), std::string::npos) << silent.error();
  EXPECT_LT(seconds_since(start), 6.0);

  // A string that does not parse as a URL fails while the request is being built, and its error
  // starts differently from that of a failed connection.
  auto bad = client.get("not a url at all");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("builder error for url (not a url at all): ")) << bad.error();

  // This one parses as a URL, but its scheme is not one the client accepts, so it is also refused
  // as a builder error.
  auto scheme = client.get("ftp://127.0.0.1/x");
  ASSERT_FALSE(scheme);
  EXPECT_TRUE(scheme.error().starts_with("builder error")) << scheme.error();
}

TEST(HttpClient, ReusesConnectionsAndServesManyThreads) {
  TestServer srv;
  srv.http().Get("/who", [](const httplib::Request& req, httplib::Response& res) {
    // The body is the client's port as the server sees it. Two equal bodies therefore mean that
    // both requests came over one connection.
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  srv.start();
  HttpClient client;
  auto first = client.get(srv.base_url() + "/who");
  auto second = client.get(srv.base_url() + "/who");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body) << "the second request should reuse the first connection";

  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread takes its own copy of the client and all copies are used at once, so copies must
    // be able to work at the same time.
    threads.emplace_back([&, copy = client] {
      for (int j = 0; j < 10; ++j) {
        auto r = copy.get(srv.base_url() + "/who");
        if (r && r->status == 200) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads with ten requests each make 80. Failures are counted by their absence, so the
  // threads themselves need no assertions.
  EXPECT_EQ(good.load(), 80);
}

// Whole-body reads stop at max_body_bytes, also on a body that never ends;
// a body of exactly the limit is read.
TEST(HttpClient, WholeBodyReadsStopAtTheirLimit) {
  TestServer srv;
  srv.http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 << 10, 'x');
      // The write fails once the client has closed the connection, and returning that result ends
      // a body that would otherwise go on for ever.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  srv.http().Get("/kib", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1024, 'k'), "application/octet-stream");
  });
  srv.start();
  const HttpClient client;
  // The endless body comes in pieces of 65,536 bytes, so 16 of them fill the 1 MiB limit exactly
  // and the next byte passes it. The limits 1024 and 1023 stand on either side of the /kib body's
  // size.
  const struct {
    std::string path;
    std::optional<std::size_t> limit;
    bool ok;
  } cases[] = {
      {"/endless", 1 << 20, false}, {"/endless", 1, false},       {"/kib", 1024, true},
      {"/kib", 1023, false},        {"/kib", std::nullopt, true},
  };
  for (const auto& c : cases) {
    HttpRequest req = get_request(srv.base_url() + c.path);
    req.max_body_bytes = c.limit;
    auto r = client.send(req);
    if (c.ok) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(r->body.size(), 1024u);
    } else {
      // Reading the limit is valid here because both endless cases and the 1023 case set one; the
      // case without a limit expects success.
      ASSERT_FALSE(r) << c.path << " " << *c.limit;
      EXPECT_EQ(r.error(), body_too_large_text(req.url, *c.limit));
    }
  }
}

// A proxy stand-in: answers every request with the target it was asked for.
void add_proxy_echo(TestServer& proxy) {
  // A client talking to an HTTP proxy sends the full URL as its target, while one talking to the
  // server itself sends only the path. The echo therefore shows which way a request went.
  proxy.http().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("proxied " + req.target, "text/plain");
  });
}

TEST(HttpClient, MainClientUsesASchemeLessProxyAsHttp) {
  TestServer proxy;
  add_proxy_echo(proxy);
  proxy.start();
  auto [tx, rx] = make_channel<HostEvent>();
  NetworkConfig net;
  // The value has spaces around it and no scheme: it has to be trimmed and then read as an http
  // proxy address.
  net.proxy = "  127.0.0.1:" + std::to_string(proxy.port()) + " ";
  HttpClient client = make_main_client(net, tx);
  // An empty channel means the value was accepted without a complaint to the user.
  EXPECT_FALSE(rx.try_recv().has_value());
  // Names under .invalid never resolve, so an answer can come only through the proxy, and the
  // client must leave the name for the proxy to resolve.
  auto r = client.get("http://upstream.invalid/game/manifest.json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "proxied http://upstream.invalid/game/manifest.json");
}

// With a configured proxy no host goes direct, whatever NO_PROXY says.
TEST(HttpClient, ConfiguredProxyIgnoresNoProxyFromTheEnvironment) {
  TestServer proxy, direct;
  add_proxy_echo(proxy);
  proxy.start();
  // Gives a body of its own, so a request that went around the proxy would be recognised by its
  // text.
  direct.http().Get("/x",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  direct.start();
  auto [tx, rx] = make_channel<HostEvent>();
  NetworkConfig net;
  net.proxy = proxy.base_url();
  const HttpClient client = make_main_client(net, tx);
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    for (const char* value : {"*", "127.0.0.1", "upstream.invalid,127.0.0.1"}) {
      // The client already exists when the variable changes, so this covers a setting that is read
      // when a request is made.
      launcher::platform::set_env(name, value);
      auto r = client.get(direct.base_url() + "/x");
      auto named = client.get("http://upstream.invalid/a");
      // Cleared before the assertions, since a failed ASSERT returns at once and would leave the
      // variable set for later tests.
      launcher::platform::set_env(name, std::nullopt);
      ASSERT_TRUE(r) << name << "=" << value << ": " << r.error();
      EXPECT_EQ(r->body, "proxied " + direct.base_url() + "/x") << name << "=" << value;
      ASSERT_TRUE(named) << name << "=" << value << ": " << named.error();
      EXPECT_EQ(named->body, "proxied http://upstream.invalid/a") << name << "=" << value;
    }
  }
}

TEST(HttpClient, InvalidProxyIsReportedOnceAndLeftOut) {
  TestServer srv;
  srv.http().Get("/x",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  srv.start();
  auto [tx, rx] = make_channel<HostEvent>();
  NetworkConfig net;
  net.proxy = "ftp://127.0.0.1:1";
  HttpClient client = make_main_client(net, tx);
  // The message is already waiting before any request is sent: building the client is what reports
  // the bad proxy.
  auto event = rx.try_recv();
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(std::holds_alternative<ev::LogLine>(*event));
  EXPECT_EQ(std::get<ev::LogLine>(*event).text, "Некорректный прокси в config.toml, работаем без него");
  EXPECT_FALSE(rx.try_recv().has_value());
  // The bad value is dropped from the profile, so the request below goes straight to the server.
  EXPECT_TRUE(client.profile().proxy.empty());
  auto r = client.get(srv.base_url() + "/x");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "direct");
}

TEST(HttpClient, HonoursTheUpperCaseProxyVariableWhenNoProxyIsSet) {
  TestServer proxy;
  add_proxy_echo(proxy);
  proxy.start();
  const char* old_lower = std::getenv("http_proxy");
  // A lower-case variable could supply a proxy by itself, and the test could then not tell which
  // of the two was used.
  ASSERT_EQ(old_lower, nullptr) << "test expects no http_proxy in the environment";
  // libcurl itself reads only the lower-case name for http URLs, so support for this spelling has
  // to come from the client. The variable stays set while the client is both built and used.
  launcher::platform::set_env("HTTP_PROXY", proxy.base_url());
  auto r = HttpClient().get("http://upstream.invalid/a");
  launcher::platform::set_env("HTTP_PROXY", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "proxied http://upstream.invalid/a");
}

// On Windows the helper servers (a SOCKS5 proxy, a TLS server with a
// self-signed certificate) run on the Linux side of loopback: the Windows
// test stage starts them and names their port in this variable.
#ifdef _WIN32
std::optional<int> linux_side_port(std::string_view variable) {
  const auto text = platform::env(variable);
  // An empty variable counts as unset, so the tests skip. Other text must begin with a number, as
  // std::stoi throws when it finds none.
  if (!text || text->empty()) return std::nullopt;
  return std::stoi(*text);
}
#endif

TEST(HttpClient, ReachesServersThroughASocks5Proxy) {
  TestServer srv;
  srv.http().Get("/via",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("socks ok", "text/plain"); });
  srv.start();
  int port = 0;
#ifdef _WIN32
  const auto linux_port = linux_side_port("LAUNCHER_TEST_SOCKS5_PORT");
  if (!linux_port) GTEST_SKIP() << "no SOCKS5 proxy: the Windows test stage (scripts/test-windows.sh) starts one";
  port = *linux_port;
#else
  {
    // The inner block ends the reservation before the proxy starts, because the proxy has to bind
    // the same port.
    RefusedPort reserve;  // any free port for the proxy
    port = reserve.port();
  }
  test::ChildProcess socks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)});
  ASSERT_TRUE(socks.running());
#endif
  // A running process may not be listening yet, so the first request waits until the port accepts
  // connections.
  ASSERT_TRUE(test::wait_for_port(port));
  // With socks5 the client resolves host names, with socks5h the proxy does. The target here is a
  // numeric address, so both must reach the same server.
  for (std::string scheme : {"socks5", "socks5h"}) {
    auto [tx, rx] = make_channel<HostEvent>();
    NetworkConfig net;
    net.proxy = scheme + "://127.0.0.1:" + std::to_string(port);
    HttpClient client = make_main_client(net, tx);
    // A value that already has a scheme is kept as written, without being turned into an http
    // proxy.
    EXPECT_EQ(client.profile().proxy, net.proxy);
    auto r = client.get(srv.base_url() + "/via");
    ASSERT_TRUE(r) << scheme << ": " << r.error();
    EXPECT_EQ(r->body, "socks ok");
  }
}

TEST(HttpClient, RejectsUntrustedCertificates) {
#ifdef _WIN32
  const auto linux_port = linux_side_port("LAUNCHER_TEST_UNTRUSTED_TLS_PORT");
  if (!linux_port) GTEST_SKIP() << "no TLS server: the Windows test stage (scripts/test-windows.sh) starts one";
  // Under Wine, Schannel's own check of a server nobody vouches for never
  // returns; with a CA file the certificate is checked against the roots and
  // the file, which Wine does.
  HttpProfile profile;
  if (test::under_wine()) {
    const auto ca = platform::env("LAUNCHER_TEST_OWN_CA_FILE");
    if (!ca) GTEST_SKIP() << "under Wine the Schannel request to the untrusted server never returns";
    profile.extra_ca_file = *ca;
  }
  auto r = HttpClient(profile).get("https://127.0.0.1:" + std::to_string(*linux_port) + "/");
#else
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // key files.
  fs::path dir = fs::temp_directory_path() / ("net-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1 -keyout " +
                    key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int port = 0;
  {
    RefusedPort reserve;
    port = reserve.port();
  }
  // With -www the server answers requests with a page, so a client that accepted the certificate
  // would get a normal response and the test would fail.
  test::ChildProcess tls({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
                          "-cert", cert, "-key", key});
  ASSERT_TRUE(test::wait_for_port(port));
  auto r = HttpClient().get("https://127.0.0.1:" + std::to_string(port) + "/");
  // The files go before the result is checked, so a failed assertion does not leave the key
  // behind.
  fs::remove_all(dir);
#endif
  ASSERT_FALSE(r);
  // The TLS library's own words ("SSL certificate problem", Schannel's
  // "CertGetCertificateChain trust error").
  EXPECT_NE(ascii_lower(r.error()).find("certificate"), std::string::npos) << r.error();
}

#ifdef _WIN32
// A project's own certificate authority named by a CA file is trusted beside
// the system's roots (the TLS library would otherwise trust the file alone).
TEST(HttpClient, AnExtraCaFileIsTrustedBesideTheSystemRoots) {
  const auto own_port = linux_side_port("LAUNCHER_TEST_OWN_CA_TLS_PORT");
  const auto own_ca = platform::env("LAUNCHER_TEST_OWN_CA_FILE");
  const auto system_port = linux_side_port("LAUNCHER_TEST_SYSTEM_CA_TLS_PORT");
  const auto system_ca = platform::env("LAUNCHER_TEST_SYSTEM_CA_FILE");
  // All four values are needed: a port and a CA file for each of the two servers.
  if (!own_port || !own_ca || !system_port || !system_ca) {
    GTEST_SKIP() << "no TLS servers: the Windows test stage (scripts/test-windows.sh) starts them";
  }
  // Windows would ask the user before a test adds a root; Wine does not.
  if (!test::under_wine()) GTEST_SKIP() << "adds a trusted root: under Wine only";
  const auto url = [](int port) { return "https://localhost:" + std::to_string(port) + "/"; };
  // This CA goes among the user's trusted roots and is not named in the profile, so the second
  // server can be accepted only through the system's roots.
  launcher::test::UserTrustedRoot system_root(path_from_utf8(*system_ca));
  ASSERT_TRUE(system_root.added()) << system_root.why();

  HttpProfile profile;
  profile.extra_ca_file = *own_ca;
  HttpClient client(profile);
  // The middle request shows that the CA file adds to the system's roots, and the last that using
  // those roots does not lose the file's CA.
  for (const int port : {*own_port, *system_port, *own_port}) {  // the last on a reused handle
    SCOPED_TRACE(port);
    auto r = client.get(url(port));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "trusted\n");
  }

  // A file that cannot be read adds nothing (and libcurl reports it).
  profile.extra_ca_file = *own_ca + ".missing";
  // A new client is built from the changed profile. The same server was accepted above, so the CA
  // file is what made the difference.
  EXPECT_FALSE(HttpClient(profile).get(url(*own_port)));
}
#endif

}  // namespace
}  // namespace launcher::net
