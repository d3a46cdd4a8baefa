#pragma once
// The launcher version check: asks every update source for its version
// document and offers the newest build that is newer than the running one.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/messages.h"

namespace launcher {

// Name of the detached signature beside "updater/version.json".
inline constexpr std::string_view kVersionSignatureName = "version.sig";

// Asks `update_server_url` and then each further mirror, in order. With a
// `manifest_public_key` configured, a document counts only when its
// "updater/version.sig" is a valid Ed25519 signature of its exact bytes.
// Sends SelfUpdateAvailable when an offer is found. Returns the offer (or
// nullopt); the error is the client's build error or a local download
// reference that cannot be resolved.
std::expected<std::optional<UpdaterVersionInfo>, std::string> check_launcher_version(const Config& config,
                                                                                      std::string_view current_version,
                                                                                      const EventSender& events);

}  // namespace launcher
