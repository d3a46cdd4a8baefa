#pragma once
// Publishing a launcher build into a release folder: the executable at
// "updater/Launcher.exe", its description "updater/version.json" and the
// detached signature "updater/version.sig".
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/updater_version_info.h"

namespace launcher {

struct LauncherReleaseRequest {
  std::filesystem::path release_dir;
  std::filesystem::path executable;
  std::string version;
  std::string changelog;
};

// Base64 Ed25519 signature of the exact bytes, or an error text.
using DocumentSigner = std::function<std::expected<std::string, std::string>(std::string_view bytes)>;

// The version document's exact bytes for an offer (two-space indented JSON).
std::string version_document_text(const UpdaterVersionInfo& info);

// The refusal of a version that the launcher's comparison cannot order.
std::string unorderable_version_text(std::string_view version);

// Copies the executable, then writes version.json and version.sig. Returns
// the published description. Refused: a version the comparison cannot order
// (is_orderable_version), and one that is not the version built into the
// executable (embedded_launcher_version).
std::expected<UpdaterVersionInfo, std::string> publish_launcher(const LauncherReleaseRequest& request,
                                                               const DocumentSigner& sign);

}  // namespace launcher
