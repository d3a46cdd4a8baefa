// HTTPS with certificate checks: a test CA made at run time, servers on
// 127.0.0.1, and clients that trust that CA through HttpProfile::ca_bundle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/channel.h"
#include "core/messages.h"
#include "net/doh_resolver.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "net/mirror_select.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/test_server.h"

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::CertOrder;
using test::TestCa;
using test::TestServer;
using Clock = std::chrono::steady_clock;

// A CA whose certificate sits in a PEM file for clients to trust.
struct TrustedCa {
  test::TempDir dir;
  TestCa ca;
  std::string bundle = ca.write_pem(dir.path() / "ca.pem");
};

HttpClient trusting(const std::string& bundle, HttpProfile profile = {}) {
  profile.ca_bundle = bundle;
  return HttpClient(std::move(profile));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The error a refused certificate must give: the client's transport error,
// with the phrase the update run takes for a source problem.
void expect_certificate_error(const std::expected<HttpResponse, std::string>& r, const std::string& url,
                              const std::string& what) {
  ASSERT_FALSE(r) << what << ": the request succeeded";
  EXPECT_TRUE(r.error().starts_with("error sending request for url (" + url + "): ")) << what << ": " << r.error();
  EXPECT_NE(lower(r.error()).find("certificate"), std::string::npos) << what << ": " << r.error();
}

// A DNS JSON service that maps every name to 127.0.0.1.
void serve_loopback_dns(TestServer& srv, const std::string& path, std::atomic<int>& queries) {
  srv.http().Get(path, [&queries](const httplib::Request&, httplib::Response& res) {
    ++queries;
    res.set_content(R"({"Status":0,"Answer":[{"type":1,"data":"127.0.0.1"}]})", "application/dns-json");
  });
}

TEST(Tls, TrustedCertificateForTheIpAddressIsAccepted) {
  TrustedCa pki;
  TestServer srv(pki.ca.issue({"IP:127.0.0.1"}));
  srv.http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello over tls", "text/plain");
  });
  srv.start();
  const std::string url = srv.base_url() + "/hello";
  ASSERT_TRUE(url.starts_with("https://127.0.0.1:"));

  HttpClient client = trusting(pki.bundle);
  auto r = client.get(url);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello over tls");
  // Streamed bodies and a second request on the pooled connection as well.
  std::string streamed;
  HttpRequest request;
  request.url = url;
  auto s = client.send_streamed(request, {}, [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
    streamed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return std::nullopt;
  });
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(streamed, "hello over tls");

  // The test CA is trusted only where a profile names it: the system's
  // root set does not know it.
  expect_certificate_error(HttpClient().get(url), url, "system roots");
}

TEST(Tls, RefusedCertificatesFailWithTheTransportError) {
  TrustedCa pki;
  TestCa stranger("Unknown Test CA");
  struct Case {
    const char* what;
    const TestCa* issuer;
    CertOrder order;
    const char* reason;  // how the TLS library words the refusal
  } cases[] = {
      {"another host name", &pki.ca, {"DNS:other.test"}, "no alternative certificate subject name"},
      {"another IP address", &pki.ca, {"IP:127.0.0.2"}, "no alternative certificate subject name"},
      {"expired", &pki.ca, CertOrder{"IP:127.0.0.1"}.valid(-48h, -24h), "expired"},
      {"not yet valid", &pki.ca, CertOrder{"IP:127.0.0.1"}.valid(24h, 48h), "not yet valid"},
      {"untrusted CA", &stranger, {"IP:127.0.0.1"}, "unable to get local issuer certificate"},
  };
  HttpClient client = trusting(pki.bundle);
  for (const auto& c : cases) {
    TestServer srv(c.issuer->issue(c.order));
    srv.http().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    srv.start();
    const std::string url = srv.base_url() + "/x";
    auto r = client.get(url);
    expect_certificate_error(r, url, c.what);
    if (!r) { EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.what << ": " << r.error(); }
    EXPECT_EQ(srv.request_count(), 0) << c.what << ": a request passed the handshake";
  }
}

TEST(Tls, NamesResolvedThroughDohAreVerifiedAgainstTheName) {
  TrustedCa pki;
  // The resolver itself is reached by IP literal over TLS, as in production.
  std::atomic<int> queries{0};
  TestServer doh(pki.ca.issue({"IP:127.0.0.1"}));
  serve_loopback_dns(doh, "/dns-query", queries);
  doh.start();
  const std::string endpoint = doh.base_url() + "/dns-query";

  // Both mirrors listen on 127.0.0.1; only one holds a certificate for the name.
  TestServer named(pki.ca.issue({"DNS:mirror.test"}));
  TestServer by_ip(pki.ca.issue({"IP:127.0.0.1"}));
  for (TestServer* srv : {&named, &by_ip}) {
    srv->http().Get("/health",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    srv->start();
  }
  auto resolver = std::make_shared<DohResolver>(endpoint, trusting(pki.bundle, resolver_transport_profile()));
  HttpClient client = trusting(pki.bundle, probe_client_profile(NetworkConfig{}, resolver));

  struct Case {
    std::string url;
    bool accepted;
  } cases[] = {
      {"https://mirror.test:" + std::to_string(named.port()) + "/health", true},
      // Connected to 127.0.0.1, which the certificate names, but asked for
      // mirror.test, which it does not.
      {"https://mirror.test:" + std::to_string(by_ip.port()) + "/health", false},
      // The IP literal is not in the name-only certificate.
      {named.base_url() + "/health", false},
  };
  for (const auto& c : cases) {
    auto r = client.get(c.url);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.url << ": " << r.error();
      EXPECT_EQ(r->body, "ok");
    } else {
      expect_certificate_error(r, c.url, c.url);
    }
  }
  EXPECT_EQ(queries.load(), 2);  // the two names; the IP literal is not looked up
  EXPECT_EQ(named.request_count(), 1);
  EXPECT_EQ(by_ip.request_count(), 0);

  // A resolver whose certificate the transport does not trust gives no
  // address: the request fails as a name-resolution error.
  auto distrusting = std::make_shared<DohResolver>(endpoint, make_resolver_transport_client());
  HttpClient blind = trusting(pki.bundle, probe_client_profile(NetworkConfig{}, distrusting));
  const std::string url = "https://mirror.test:" + std::to_string(named.port()) + "/health";
  auto r = blind.get(url);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("error sending request for url (" + url + "): dns error: ")) << r.error();
  EXPECT_NE(lower(r.error()).find("certificate"), std::string::npos) << r.error();
  EXPECT_EQ(queries.load(), 2);
}

// Holds every /health answer until `expected` requests have arrived (or a
// time-out well inside the probes' own 3 s wait), so that each probe must
// reach the server for the race to end with all of them counted.
class HealthGate {
 public:
  explicit HealthGate(int expected) : expected_(expected) {}
  void attach(TestServer& srv) {
    srv.http().Get("/health", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++arrived_;
      cv_.notify_all();
      cv_.wait_for(lock, 2500ms, [this] { return arrived_ >= expected_; });
      res.status = 200;
    });
  }
  int arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }

 private:
  const int expected_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

TEST(Tls, MirrorRaceOverHttps) {
  TrustedCa pki;
  TestCa stranger("Unknown Test CA");
  std::atomic<int> first_queries{0}, second_queries{0};
  TestServer doh(pki.ca.issue({"IP:127.0.0.1"}));
  serve_loopback_dns(doh, "/dns-query", first_queries);
  serve_loopback_dns(doh, "/resolve", second_queries);
  doh.start();

  // The trusted mirror answers once its plain probe and both resolver-backed
  // probes have come through; the impostor answers at once, but with a
  // certificate from an unknown CA it must never win.
  HealthGate gate(3);
  TestServer mirror(pki.ca.issue({"DNS:localhost"}));
  gate.attach(mirror);
  mirror.start();
  TestServer impostor(stranger.issue({"DNS:localhost"}));
  impostor.http().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  impostor.start();

  Config config;
  config.server.update_server_url = "https://localhost:" + std::to_string(mirror.port());
  config.server.mirrors = {"https://localhost:" + std::to_string(impostor.port())};
  MirrorRaceEndpoints endpoints{.first_resolver = doh.base_url() + "/dns-query",
                                .second_resolver = doh.base_url() + "/resolve",
                                .ca_bundle = pki.bundle};
  auto [tx, rx] = make_channel<HostEvent>();
  auto selection = select_update_server(config, {}, "en", tx, endpoints);

  EXPECT_EQ(selection.url, config.server.update_server_url);
  EXPECT_EQ(gate.arrived(), 3) << "plain, first-resolver and second-resolver probes";
  EXPECT_GE(first_queries.load(), 1);
  EXPECT_GE(second_queries.load(), 1);
  std::optional<ev::UpdateSourceReady> ready;
  while (auto e = rx.try_recv()) {
    if (auto* r = std::get_if<ev::UpdateSourceReady>(&*e)) ready = *r;
  }
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->label, "localhost");
  EXPECT_EQ(ready->ping_ms, selection.ping_ms);

  // Late probes end on their own once the race is decided.
  auto until = Clock::now() + 10s;
  while (running_probes() != 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(running_probes(), 0u);
  EXPECT_EQ(impostor.request_count(), 0);
}

}  // namespace
}  // namespace launcher::net
