#pragma once
// The fixed client profiles of the launcher: one function per profile.
// Only the main client uses the configured proxy.
#include <chrono>
#include <memory>

#include "core/config.h"
#include "core/messages_fwd.h"
#include "net/http_client.h"

namespace launcher::net {

// Page log line sent when the configured proxy cannot be used.
inline constexpr std::string_view kInvalidProxyLogLine = "Некорректный прокси в config.toml, работаем без него";

struct ProbeTimeouts {
  std::chrono::seconds connect;
  std::chrono::seconds total;
};
// connect_timeout_sec clamped to 2..5, read_timeout_sec clamped to 3..6.
ProbeTimeouts probe_timeouts(const NetworkConfig& network);

// Main client: connect_timeout_sec / read_timeout_sec as configured, the
// project's own certificate authority (update_ca_file) besides the roots, and the
// configured proxy when it parses; an invalid one is reported once through
// `events` (LogLine) and left out.
HttpProfile main_client_profile(const NetworkConfig& network, const EventSender& events);
HttpClient make_main_client(const NetworkConfig& network, const EventSender& events);

// Probe client of the mirror race: clamped time-outs, at most one idle
// connection per host, TCP no-delay, update_ca_file as the main client; names
// resolved by `resolver` when given.
HttpProfile probe_client_profile(const NetworkConfig& network, std::shared_ptr<DohResolver> resolver = nullptr);
HttpClient make_probe_client(const NetworkConfig& network, std::shared_ptr<DohResolver> resolver = nullptr);

// Carries the DNS-over-HTTPS queries: total 3 s.
HttpProfile resolver_transport_profile();
HttpClient make_resolver_transport_client();

// Launcher version check: total 10 s.
HttpProfile version_check_profile();
HttpClient make_version_check_client();

// Launcher self-update download: library defaults (callers add a stall
// time-out to the request).
HttpProfile self_update_profile();
HttpClient make_self_update_client();

// Game-server list: connect 8 s, total 18 s.
HttpProfile server_list_profile();
HttpClient make_server_list_client();

// News and changelog feeds: total 8 s.
HttpProfile feed_profile();
HttpClient make_feed_client();

}  // namespace launcher::net
