#pragma once
// The launcher version check: asks every update source for its version
// document and offers the newest build that is newer than the running one.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/self_update_place.h"
#include "app/update_documents.h"
#include "core/config.h"
#include "core/messages_fwd.h"
#include "core/updater_version_info.h"

namespace launcher {

// Name of the detached signature beside "updater/version.json".
inline constexpr std::string_view kVersionSignatureName = "version.sig";

// SHA-256 of the running executable (lower-case hex); nullopt when it cannot
// be read.
std::optional<std::string> running_executable_sha256();

struct VersionCheckOptions {
  // Asked once, when a newer build is found: a build with this digest is the
  // one already running, whatever number it is published under.
  std::function<std::optional<std::string>()> own_sha256 = running_executable_sha256;
  // The documents asked for: those of the platform this program is built for.
  UpdateDocuments documents = kOwnUpdateDocuments;
  // Off: this build leaves its updates to the package manager.
  bool self_update_built_in = launcher::self_update_built_in();
  // The running executable's folder when this user cannot write it.
  std::function<std::expected<std::optional<std::filesystem::path>, std::string>()> read_only_own_folder =
      read_only_running_executable_folder;
};

// Asks `update_server_url` and then each further mirror, in order, unless the
// launcher cannot replace itself (a build without the self-update, or an
// executable in a folder this user cannot write, as a system package's is):
// then nothing is asked, the log says that the package manager updates the
// launcher, the page gets a line saying so, and there is no offer. A document
// counts only when its "updater/version.sig" is a valid Ed25519 signature of
// its exact bytes by `manifest_public_key`; without a key there is no
// self-update at all (nothing is asked, a warning says why). A build whose
// SHA-256 is that of the running executable is never offered. Sends
// SelfUpdateAvailable when an offer is found. Returns the offer (or nullopt);
// the error is the client's build error or a local download reference that
// cannot be resolved.
std::expected<std::optional<UpdaterVersionInfo>, std::string> check_launcher_version(
    const Config& config, std::string_view current_version, const EventSender& events,
    const VersionCheckOptions& options = {});

// The warning of a check without a manifest key.
inline constexpr std::string_view kSelfUpdateNeedsKeyText =
    "Самообновление отключено: в сборке не задан ключ manifest_public_key, а без подписи нельзя проверить, "
    "что новая сборка лаунчера выпущена проектом";

}  // namespace launcher
