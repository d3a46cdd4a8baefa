#pragma once
// Publishing a launcher build into a release folder: the executable, its
// description and the detached signature where a program of its platform
// looks for them (update_documents.h).
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_documents.h"
#include "core/updater_version_info.h"

namespace launcher::publish {

struct LauncherReleaseRequest {
  std::filesystem::path release_dir;
  std::filesystem::path executable;
  std::string version;
  std::string changelog;
  // The platform the build is for; unset: the one the executable's own
  // header names, else Windows.
  std::optional<LauncherPlatform> platform = std::nullopt;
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
// executable (embedded_launcher_version), and a build whose header names
// another platform than the one asked for.
std::expected<UpdaterVersionInfo, std::string> publish_launcher(const LauncherReleaseRequest& request,
                                                                const DocumentSigner& sign);

}  // namespace launcher::publish
