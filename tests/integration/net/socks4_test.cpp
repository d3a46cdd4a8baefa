// The main client through a SOCKS4 or SOCKS4a proxy from config.toml.
#include <gtest/gtest.h>

#include "core/channel.h"
#include "core/messages.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "support/socks4_proxy.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/test_server.h"

namespace launcher::net {
namespace {

using test::Socks4Proxy;
using test::TestServer;

// Builds the profile from a NetworkConfig, as a configured proxy would be, instead of setting the
// proxy on the profile directly. An event on the channel would mean the setting was turned down,
// so the channel must be empty. The CA bundle is added afterwards; the plain HTTP test passes an
// empty one.
HttpClient main_client_via(const std::string& proxy, const std::string& ca_bundle) {
  auto [tx, rx] = make_channel<HostEvent>();
  NetworkConfig net;
  net.proxy = proxy;
  HttpProfile profile = main_client_profile(net, tx);
  EXPECT_FALSE(rx.try_recv().has_value()) << proxy << " was refused";
  EXPECT_EQ(profile.proxy, proxy);
  profile.ca_bundle = ca_bundle;
  return HttpClient(std::move(profile));
}

TEST(Socks4, RequestsTravelThroughTheProxy) {
  test::TempDir dir;
  test::TestCa ca;
  const std::string bundle = ca.write_pem(dir.path() / "ca.pem");
  TestServer plain;
  TestServer tls(ca.issue({"DNS:localhost", "IP:127.0.0.1"}));
  for (TestServer* srv : {&plain, &tls}) {
    srv->http().Get("/via", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("through the proxy", "text/plain");
    });
    srv->start();
  }
  // SOCKS4: the client resolves the name and sends the IPv4 address.
  // SOCKS4a: the client sends the name (address 0.0.0.x) for the proxy to
  // resolve. HTTPS travels through the same tunnel and still checks the
  // certificate against the name in the URL.
  struct Case {
    std::string scheme;
    TestServer* server;
    std::string url_scheme;
  } cases[] = {
      {"socks4", &plain, "http"},
      {"socks4a", &plain, "http"},
      {"socks4", &tls, "https"},
      {"socks4a", &tls, "https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme + " to " + c.url_scheme);
    Socks4Proxy proxy;
    HttpClient client = main_client_via(proxy.url(c.scheme), bundle);
    // Both servers are shared between cases, so the count is compared with its value before the
    // request. The plain server goes from 0 to 1 for socks4 and from 1 to 2 for socks4a.
    const int served_before = c.server->request_count();
    auto r = client.get(c.url_scheme + "://localhost:" + std::to_string(c.server->port()) + "/via");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "through the proxy");
    EXPECT_EQ(c.server->request_count(), served_before + 1);

    auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    // SOCKS4a keeps version number 4 and differs only in how the destination is given. Command 1
    // is CONNECT, used for plain HTTP here as well as for HTTPS.
    EXPECT_EQ(seen[0].version, 4);
    EXPECT_EQ(seen[0].command, 1);
    EXPECT_EQ(seen[0].port, c.server->port());
    if (c.scheme == "socks4") {
      EXPECT_EQ(seen[0].address, "127.0.0.1");
      EXPECT_EQ(seen[0].host, "");
    } else {
      EXPECT_TRUE(seen[0].address.starts_with("0.0.0.") && seen[0].address != "0.0.0.0") << seen[0].address;
      EXPECT_EQ(seen[0].host, "localhost");
    }
  }
}

TEST(Socks4, RefusalByTheProxyFailsTheRequestWithoutGoingDirect) {
  TestServer srv;
  srv.http().Get("/via",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  srv.start();
  for (const char* scheme : {"socks4", "socks4a"}) {
    SCOPED_TRACE(scheme);
    // A new proxy for each scheme, so the single request expected below belongs to this pass
    // alone.
    Socks4Proxy proxy(/*grant=*/false);
    HttpClient client = main_client_via(proxy.url(scheme), "");
    const std::string url = "http://localhost:" + std::to_string(srv.port()) + "/via";
    auto r = client.get(url);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("error sending request for url (" + url + "): ")) << r.error();
    // One request shows that the client did reach the proxy and did not try again after the
    // refusal.
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
  // Checked after both schemes: the server would have answered "direct", so a single request here
  // would mean the client had bypassed the proxy.
  EXPECT_EQ(srv.request_count(), 0);
}

}  // namespace
}  // namespace launcher::net
