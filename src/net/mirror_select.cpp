#include "net/mirror_select.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/crash.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/update_source.h"
#include "net/http_profiles.h"
#include "net/source_label.h"

namespace launcher::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counted by the probe itself, so a thread that was started but has not yet entered probe_server
// is not included.
std::atomic<std::size_t> g_running_probes{0};

// Scope guard for the counter: the destructor runs on every return path of a probe. Copying is
// disabled because a copy would decrement without having incremented.
struct RunningProbe {
  RunningProbe() { ++g_running_probes; }
  ~RunningProbe() { --g_running_probes; }
  RunningProbe(const RunningProbe&) = delete;
  RunningProbe& operator=(const RunningProbe&) = delete;
};

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// The per-request wait, never longer than the client's own total limit.
milliseconds request_wait(const HttpClient& client) {
  // A total of zero or less is not used as a bound, since the minimum would then leave no time at
  // all. With a total of 2000 ms the wait is 2000 ms, with 6000 ms it is 3000 ms.
  auto total = client.profile().total_timeout;
  return total.count() > 0 ? std::min(kProbeRequestWait, total) : kProbeRequestWait;
}

void announce(const EventSender& events, std::uint64_t ping_ms, std::string label, bool answered = true) {
  events.send(ev::UpdateSourceReady{ping_ms, std::move(label), answered});
}

}  // namespace

std::vector<std::string> candidate_list(const Config& config) {
  std::vector<std::string> out{config.server.update_server_url};
  for (const auto& mirror : config.server.mirrors) {
    if (std::find(out.begin(), out.end(), mirror) == out.end()) out.push_back(mirror);
  }
  return out;
}

bool uses_second_resolver(const Config& config, std::size_t candidate_count) {
  return !text::trim(config.network.dns_override).empty() || candidate_count > 1;
}

std::size_t running_probes() { return g_running_probes.load(); }

void probe_server(std::string candidate, HttpClient client, Sender<ProbeResult> results,
                  std::shared_ptr<const std::atomic<bool>> stop) {
  RunningProbe running;
  auto stopped = [&] { return stop->load(); };
  if (stopped()) return;
  const std::string base(text::strip_trailing(candidate, '/'));
  const milliseconds wait = request_wait(client);

  auto start = Clock::now();
  HttpRequest health;
  health.method = "HEAD";
  health.url = base + "/health";
  health.total_timeout = wait;
  health.cancelled = stopped;
  auto head = client.send(health);
  // A failed or unsuccessful HEAD is not final: a plain file server may have no /health, so the
  // manifest paths are tried next.
  if (head && head->ok() && !stopped()) {
    results.send(ProbeResult{candidate, elapsed_ms(start)});
    return;
  }
  if (stopped()) return;

  // Restarted so that the ping leaves out the failed HEAD. It is not restarted between the two
  // paths, so an answer from the second includes the time spent on the first.
  start = Clock::now();
  for (const char* path : {"/game/manifest.json", "/manifest.json"}) {
    if (stopped()) return;
    HttpRequest get;
    get.url = base + path;
    // Asks for a single byte, so a server that honours ranges has almost nothing to send.
    get.headers = {{"Range", "bytes=0-0"}};
    get.total_timeout = wait;
    get.cancelled = stopped;
    // Only the head matters: the transfer stops as soon as it is known.
    auto response = client.send_streamed(
        get, [](const HttpResponse&) { return false; },
        [](std::span<const std::byte>) -> std::optional<std::string> { return std::nullopt; });
    if (response && response->ok() && !stopped()) {
      results.send(ProbeResult{candidate, elapsed_ms(start)});
      return;
    }
  }
}

ServerSelection select_update_server(const Config& config, const std::vector<UpdateMirrorEntry>& mirrors,
                                     std::string_view language, const EventSender& events,
                                     const MirrorRaceEndpoints& endpoints) {
  auto logger = log::get(log::kServerSelector);
  const auto candidates = candidate_list(config);

  // A folder on this machine is always preferred, with no probing at all.
  for (const auto& candidate : candidates) {
    auto source = parse_update_source(candidate);
    if (source && source->is_local()) {
      announce(events, 0, source_label(candidate, mirrors, language));
      return {candidate, 0};
    }
  }

  auto build = [&](HttpProfile profile) {
    profile.ca_bundle = endpoints.ca_bundle;
    return HttpClient(std::move(profile));
  };
  auto resolver = [&](const std::string& endpoint) {
    return std::make_shared<DohResolver>(endpoint, build(resolver_transport_profile()));
  };
  const HttpClient plain = build(probe_client_profile(config.network));
  const HttpClient first = build(probe_client_profile(config.network, resolver(endpoints.first_resolver)));
  const HttpClient second = build(probe_client_profile(config.network, resolver(endpoints.second_resolver)));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Our own sender stays open until we return, so the wait below always
  // lasts until an answer or the deadline.
  auto [results, answers] = make_channel<ProbeResult>();

  // Every way out stops the probes still running (their requests end on the
  // flag) and waits for them: none outlives the selection.
  std::vector<std::jthread> probes;
  struct StopProbes {
    std::atomic<bool>& stop;
    std::vector<std::jthread>& threads;
    ~StopProbes() {
      stop.store(true);
      threads.clear();
    }
  } stop_probes{*stop, probes};
  const bool with_second = uses_second_resolver(config, candidates.size());
  for (const auto& candidate : candidates) {
    std::vector<const HttpClient*> clients{&plain, &first};
    if (with_second) clients.push_back(&second);
    for (const HttpClient* client : clients) {
      try {
        probes.emplace_back([candidate, c = *client, results, stop]() mutable {
          const crash::ThreadSignalStack signal_stack;
          crash::run_guarded(crash::here(), [&] {
            probe_server(std::move(candidate), std::move(c), std::move(results), std::move(stop));
          });
        });
      } catch (const std::system_error&) {
        // No thread for this probe: the candidate simply gets one probe less.
      }
    }
  }

  const auto deadline = Clock::now() + kSelectionDeadline;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) break;
    auto answer = answers.recv_for(deadline - now);
    if (!answer) continue;
    stop->store(true);
    std::string label = source_label(answer->candidate, mirrors, language);
    logger->info("Выбран сервер: {} ({}, пинг {} ms)", label, answer->candidate, answer->ping_ms);
    announce(events, answer->ping_ms, std::move(label));
    return {answer->candidate, answer->ping_ms};
  }

  stop->store(true);
  logger->warn("{}", kNoServerAnsweredWarning);
  const std::string& fallback = config.server.update_server_url;
  announce(events, 0, source_label(fallback, mirrors, language), false);
  return {fallback, 0};
}

}  // namespace launcher::net
