#include "net/http_profiles.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "net/doh_resolver.h"

namespace launcher::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProbeTimeouts, ClampedToTheirRanges) {
  struct Case {
    std::uint64_t connect, read;
    long long probe_connect, probe_total;
  } cases[] = {
      {0, 1, 2, 3}, {10, 30, 5, 6}, {60, 600, 5, 6}, {3, 4, 3, 4}, {2, 3, 2, 3}, {5, 6, 5, 6}, {1, 0, 2, 3},
  };
  for (const auto& c : cases) {
    NetworkConfig net;
    net.connect_timeout_sec = c.connect;
    net.read_timeout_sec = c.read;
    auto t = probe_timeouts(net);
    EXPECT_EQ(t.connect.count(), c.probe_connect) << c.connect;
    EXPECT_EQ(t.total.count(), c.probe_total) << c.read;
    // The probe profile carries the clamped values, the main client the raw ones.
    auto probe = probe_client_profile(net);
    EXPECT_EQ(probe.connect_timeout, seconds(c.probe_connect));
    EXPECT_EQ(probe.total_timeout, seconds(c.probe_total));
    auto [tx, rx] = make_channel<HostEvent>();
    auto main = main_client_profile(net, tx);
    EXPECT_EQ(main.connect_timeout, seconds(c.connect));
    EXPECT_EQ(main.total_timeout, seconds(c.read));
  }
}

TEST(Profiles, FixedSettingsOfEachProfile) {
  struct Case {
    const char* name;
    HttpProfile profile;
    long long connect_ms, total_ms;
  } cases[] = {
      {"resolver transport", resolver_transport_profile(), 0, 3000},
      {"version check", version_check_profile(), 0, 10000},
      {"self-update", self_update_profile(), 0, 0},
      {"server list", server_list_profile(), 8000, 18000},
      {"feed", feed_profile(), 0, 8000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.profile.connect_timeout, milliseconds(c.connect_ms)) << c.name;
    EXPECT_EQ(c.profile.total_timeout, milliseconds(c.total_ms)) << c.name;
    EXPECT_TRUE(c.profile.proxy.empty()) << c.name;
    EXPECT_EQ(c.profile.resolver, nullptr) << c.name;
  }
  NetworkConfig net;
  net.proxy = "127.0.0.1:3128";  // never used outside the main client
  auto resolver =
      std::make_shared<DohResolver>("http://127.0.0.1:1/dns-query", HttpClient(resolver_transport_profile()));
  auto probe = probe_client_profile(net, resolver);
  EXPECT_TRUE(probe.proxy.empty());
  EXPECT_EQ(probe.resolver, resolver);
  EXPECT_EQ(probe.max_idle_per_host, 1);
  EXPECT_TRUE(probe.tcp_nodelay);
}

TEST(MainClientProfile, ProxyTextDecidesTheProxyAndTheLogLine) {
  struct Case {
    const char* text;
    const char* proxy;
    bool logged;
  } cases[] = {
      {"", "", false},
      {"   ", "", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", false},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080", false},
      {"gopher://127.0.0.1:70", "", true},
      {"http://", "", true},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_channel<HostEvent>();
    NetworkConfig net;
    net.proxy = c.text;
    auto p = main_client_profile(net, tx);
    EXPECT_EQ(p.proxy, c.proxy) << c.text;
    int lines = 0;
    while (auto e = rx.try_recv()) {
      ASSERT_TRUE(std::holds_alternative<ev::LogLine>(*e));
      EXPECT_EQ(std::get<ev::LogLine>(*e).text, kInvalidProxyLogLine);
      ++lines;
    }
    EXPECT_EQ(lines, c.logged ? 1 : 0) << c.text;
  }
}

}  // namespace
}  // namespace launcher::net
