#include "net/http_profiles.h"

#include <algorithm>

#include "core/messages.h"
#include "net/proxy.h"

namespace launcher::net {
namespace {

using std::chrono::seconds;

// The cap is 365 days, 31,536,000 s. Zero passes through and keeps its meaning of no limit.
seconds secs(std::uint64_t n) {
  // Values beyond a day are as good as no limit and must not overflow.
  return seconds(static_cast<seconds::rep>(std::min<std::uint64_t>(n, 86'400ULL * 365)));
}

}  // namespace

// Settings of 10 s and 1 s give 5 s and 3 s. A setting of zero is raised to the lower bound, so a
// probe always has a limit.
ProbeTimeouts probe_timeouts(const NetworkConfig& network) {
  return {seconds(std::clamp<std::uint64_t>(network.connect_timeout_sec, 2, 5)),
          seconds(std::clamp<std::uint64_t>(network.read_timeout_sec, 3, 6))};
}

HttpProfile main_client_profile(const NetworkConfig& network, const EventSender& events) {
  HttpProfile p;
  p.total_timeout = secs(network.read_timeout_sec);
  p.connect_timeout = secs(network.connect_timeout_sec);
  p.extra_ca_file = network.update_ca_file;
  auto proxy = parse_proxy(network.proxy);
  if (!proxy) {
    events.send(ev::LogLine{std::string(kInvalidProxyLogLine)});
  } else if (*proxy) {
    p.proxy = **proxy;
  }
  return p;
}

HttpClient make_main_client(const NetworkConfig& network, const EventSender& events) {
  return HttpClient(main_client_profile(network, events));
}

HttpProfile probe_client_profile(const NetworkConfig& network, std::shared_ptr<DohResolver> resolver) {
  auto t = probe_timeouts(network);
  HttpProfile p;
  p.connect_timeout = t.connect;
  p.total_timeout = t.total;
  p.resolver = std::move(resolver);
  p.max_idle_per_host = 1;
  p.tcp_nodelay = true;
  p.extra_ca_file = network.update_ca_file;
  return p;
}

HttpClient make_probe_client(const NetworkConfig& network, std::shared_ptr<DohResolver> resolver) {
  return HttpClient(probe_client_profile(network, std::move(resolver)));
}

// The resolver stays null, so these queries do not go through a DohResolver themselves. The 3 s
// also caps a lookup started with a longer limit.
HttpProfile resolver_transport_profile() {
  HttpProfile p;
  p.total_timeout = seconds(3);
  return p;
}
HttpClient make_resolver_transport_client() { return HttpClient(resolver_transport_profile()); }

HttpProfile version_check_profile() {
  HttpProfile p;
  p.total_timeout = seconds(10);
  return p;
}
HttpClient make_version_check_client() { return HttpClient(version_check_profile()); }

// No total limit, since one would cut off a long download; a request can still set its own stall
// limit.
HttpProfile self_update_profile() { return HttpProfile{}; }
HttpClient make_self_update_client() { return HttpClient(self_update_profile()); }

HttpProfile server_list_profile() {
  HttpProfile p;
  p.connect_timeout = seconds(8);
  // Includes the time to connect, so a connect of 8 s leaves 10 s for the rest.
  p.total_timeout = seconds(18);
  return p;
}
HttpClient make_server_list_client() { return HttpClient(server_list_profile()); }

HttpProfile feed_profile() {
  HttpProfile p;
  p.total_timeout = seconds(8);
  return p;
}
HttpClient make_feed_client() { return HttpClient(feed_profile()); }

}  // namespace launcher::net
