#pragma once
// Choosing the active update source: a local folder at once, otherwise a
// race of every candidate over the system resolver and DNS-over-HTTPS, where
// the first candidate that answers wins.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/messages_fwd.h"
#include "core/update_mirror_entry.h"
#include "net/doh_resolver.h"
#include "net/http_client.h"

namespace launcher::net {

// What a successful probe reports: the candidate as it stood in the list and
// the elapsed whole milliseconds.
struct ProbeResult {
  std::string candidate;
  std::uint64_t ping_ms = 0;
};

// The chosen source and its ping (0 when chosen without a probe answer).
struct ServerSelection {
  std::string url;
  std::uint64_t ping_ms = 0;
};

// The resolver endpoints of one selection (tests point them at local servers).
struct MirrorRaceEndpoints {
  std::string first_resolver{kCloudflareDohEndpoint};
  std::string second_resolver{kGoogleDohEndpoint};
  // Root certificates of every client of the selection (see
  // HttpProfile::ca_bundle); empty: the system's set.
  std::string ca_bundle;
};

inline constexpr std::chrono::milliseconds kSelectionDeadline{4000};
inline constexpr std::chrono::milliseconds kProbeRequestWait{3000};
inline constexpr std::string_view kNoServerAnsweredWarning =
    "Ни один сервер не ответил, используем основной из конфига";

// update_server_url first, then every mirror not already in the list (exact
// text comparison). Never empty.
std::vector<std::string> candidate_list(const Config& config);

// Whether the candidates are also probed through the second resolver: when
// dns_override is not blank or there is more than one candidate.
bool uses_second_resolver(const Config& config, std::size_t candidate_count);

// Picks the active source, sends UpdateSourceReady with its label and ping,
// and returns it. Never fails: with no answer within the deadline it falls
// back to update_server_url. Returns at once when a candidate is a local
// folder. Probes still running when it returns end on their own; they own
// their state and never block the caller.
ServerSelection select_update_server(const Config& config, const std::vector<UpdateMirrorEntry>& mirrors,
                                     std::string_view language, const EventSender& events,
                                     const MirrorRaceEndpoints& endpoints = {});

// Tests one candidate with one client: HEAD base/health, then ranged GETs of
// base/game/manifest.json and base/manifest.json, each waiting at most 3 s
// for the response head. Reports at most one result; ends early once `stop`
// is set (also in the middle of a request).
void probe_server(std::string candidate, HttpClient client, Sender<ProbeResult> results,
                  std::shared_ptr<const std::atomic<bool>> stop);

// Probes running right now in this process (diagnostics and tests).
std::size_t running_probes();

}  // namespace launcher::net
