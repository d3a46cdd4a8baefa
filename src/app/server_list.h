#pragma once
// The game-server list: a background task that fetches the project's list of
// worlds at start, every 90 seconds and whenever the language changes, and
// hands each document to the page as a host event.
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/bundle.h"
#include "core/messages_fwd.h"
#include "core/settings.h"
#include "net/http_client.h"

namespace launcher::app {

// A list body larger than this is not read (a real list is a few kilobytes;
// a parsed document can take some 35 times its text in memory).
inline constexpr std::size_t kServerListMaxBodyBytes = 1u << 20;

// The refresh signal: the window raises it when the language really changed.
// Raising it twice before the task wakes counts once.
class ServerListRefresh {
 public:
  void raise();
  // Waits until raised (consuming it), `timeout` passes or `stop` is
  // requested; true when raised.
  bool wait_for(std::chrono::milliseconds timeout, std::stop_token stop);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool raised_ = false;
};

// The web site named in the User-Agent of the list request: a setting of the
// build (CMake LAUNCHER_AGENT_SITE), not of the bundle.
std::string agent_site();
// "OrvaneUpdater/1.0 (home-hero-servers; +" + site + ")"
std::string server_list_user_agent(std::string_view site);

// Whether the bundle names a list at all: `home_hero_servers_url` or
// `site_url` not blank. The task is started, and the panel shown, only then.
bool server_panel_enabled(const LauncherBundle& bundle);

// The list address for a language (normalised to a table code): with H and S
// the trimmed `home_hero_servers_url` and `site_url` without trailing "/",
// S + "/" + code + "/api/home-hero-servers" when H is empty or exactly
// S + "/api/home-hero-servers", else H unchanged; "" when both are empty.
std::string server_list_address(const LauncherBundle& bundle, std::string_view language);

struct ServerListInputs {
  LauncherBundle bundle;
  std::shared_ptr<SharedSettings> settings;  // only the language is read
  std::shared_ptr<ServerListRefresh> refresh;
  EventSender events;
  std::string site_for_agent;  // "" = agent_site()
  std::chrono::milliseconds interval{90'000};
  // Called after every pass but the first (the feeds the start missed are
  // fetched again then).
  std::function<void()> after_refresh = {};
};

// Fetches at once, then after every `interval` or refresh, until `stop` is
// requested. Each pass with an address sends one event: HomeHeroServers with
// the document unchanged, or HomeHeroServersFailed ("unavailable" for the
// service's own error marker, else the transport, status or parse error,
// which is also logged at debug level on Launcher::home_hero_servers).
// A request in flight is abandoned within a few tens of milliseconds of the
// stop, and nothing is sent for it.
void run_server_list_task(ServerListInputs in, std::stop_token stop);
void run_server_list_task(ServerListInputs in, std::stop_token stop, const net::HttpClient& client);

}  // namespace launcher::app
