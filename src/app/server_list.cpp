/*
 * Runs a loop that builds the list address, sends one GET and turns the outcome into an event,
 * then sleeps until the interval ends, a refresh is raised or the stop comes. The language is read
 * from the settings in each pass, so after a change raise() is enough to fetch the new address at
 * once. Both the request and the wait watch the stop token, so neither holds up the end of the
 * task.
 */
#include "app/server_list.h"

#include <optional>
#include <utility>

#include "core/i18n.h"
#include "core/json_limits.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "net/http_profiles.h"

#ifndef LAUNCHER_AGENT_SITE
#error "LAUNCHER_AGENT_SITE comes from the build (CMake cache variable of the same name)"
#endif

namespace launcher::app {
namespace {

constexpr std::string_view kApiPath = "/api/home-hero-servers";

std::string trimmed_base(const std::string& url) { return std::string(text::strip_trailing(text::trim(url), '/')); }

// One pass: the event for `address`, or nullopt when the stop cut the request short.
std::optional<HostEvent> fetch_list(const std::string& address, const std::string& user_agent,
                                    const net::HttpClient& client, const std::stop_token& stop) {
  net::HttpRequest request;
  request.url = address;
  request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent}};
  request.cancelled = [&stop] { return stop.stop_requested(); };
  request.max_body_bytes = kServerListMaxBodyBytes;

  std::string error;
  auto response = client.send(request);
  // The stop outranks whatever came back: even a complete response is dropped, and an aborted
  // request is not reported as a failure.
  if (stop.stop_requested()) return std::nullopt;
  if (!response) {
    error = std::move(response.error());
  } else if (!response->ok()) {
    error = "HTTP " + response->status_line();
  } else if (auto doc = parse_json_bounded(response->body); !doc) {
    error = std::move(doc.error());
  } else {
    const auto marker = doc->find("error");  // end() for anything but an object
    // A successful status can still carry a refusal: {"error":"unavailable"} becomes a failed
    // event, while a document with another error value is passed on as it is.
    if (marker != doc->end() && *marker == "unavailable") return ev::HomeHeroServersFailed{"unavailable"};
    return ev::HomeHeroServers{std::move(*doc)};
  }
  log::get(log::kHomeHeroServers)->debug("home-hero-servers ({}): {}", address, error);
  return ev::HomeHeroServersFailed{std::move(error)};
}

}  // namespace

void ServerListRefresh::raise() {
  {
    // Set under the mutex, so that a waiter cannot test the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool ServerListRefresh::wait_for(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(mu_);
  // The predicate filters out spurious wake-ups and is tested before sleeping, so a refresh raised
  // while a fetch was running ends the next wait at once.
  const bool raised = cv_.wait_for(lock, stop, timeout, [this] { return raised_; });
  raised_ = false;
  return raised;
}

std::string agent_site() { return LAUNCHER_AGENT_SITE; }

std::string server_list_user_agent(std::string_view site) {
  return "OrvaneUpdater/1.0 (home-hero-servers; +" + std::string(site) + ")";
}

bool server_panel_enabled(const LauncherBundle& bundle) {
  return !text::trim(bundle.home_hero_servers_url).empty() || !text::trim(bundle.site_url).empty();
}

std::string server_list_address(const LauncherBundle& bundle, std::string_view language) {
  const std::string own = trimmed_base(bundle.home_hero_servers_url);
  const std::string site = trimmed_base(bundle.site_url);
  // A list address that merely spells out the site's default path counts as the default too, so it
  // also gets the language part: with site "S/", code "en" and own address
  // "S/api/home-hero-servers" the result is "S/en/api/home-hero-servers".
  const bool default_form = own.empty() || (!site.empty() && own == site + std::string(kApiPath));
  if (!default_form) return own;
  // With no site the default form is possible only when the own address is empty too, so no
  // configured address is lost here.
  if (site.empty()) return {};
  return site + "/" + i18n::normalize_lang_code(language) + std::string(kApiPath);
}

void run_server_list_task(ServerListInputs in, std::stop_token stop) {
  // The temporary client lives until the full expression ends, which covers the whole loop.
  run_server_list_task(std::move(in), std::move(stop), net::make_server_list_client());
}

void run_server_list_task(ServerListInputs in, std::stop_token stop, const net::HttpClient& client) {
  // Without a shared signal a private one stands in, and the wait below becomes a plain timer that
  // the stop can still end.
  const auto refresh = in.refresh ? in.refresh : std::make_shared<ServerListRefresh>();
  const std::string user_agent = server_list_user_agent(in.site_for_agent.empty() ? agent_site() : in.site_for_agent);
  for (bool first = true; !stop.stop_requested(); first = false) {
    if (!first && in.after_refresh) in.after_refresh();
    const std::string language = in.settings ? in.settings->get().language : std::string("en");
    const std::string address = server_list_address(in.bundle, language);
    if (!address.empty()) {
      auto event = fetch_list(address, user_agent, client, stop);
      if (!event) break;
      in.events.send(std::move(*event));
    }
    // Timeout and refresh lead to the same next pass, so the result is not needed. A pass without
    // an address waits here as well, which keeps the loop from spinning.
    refresh->wait_for(in.interval, stop);
  }
}

}  // namespace launcher::app
