#pragma once
// The launcher version document ("updater/version.json") and the list of
// sources the version check asks.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/updater_version_info.h"

namespace launcher {

// Parses a version document. `version`, `url`, `sha256` and `changelog` are
// required strings, `source_base_url` an optional string, `size` (bytes of the
// executable) an optional unsigned integer; other members are ignored. The error text names the member at fault.
std::expected<UpdaterVersionInfo, std::string> parse_version_document(std::string_view json_text);

// `update_server_url` first, then each mirror not already listed (exact text).
std::vector<std::string> version_check_sources(const ServerConfig& server);

// The list in debug form: ["a", "b \"quoted\""].
std::string debug_list(const std::vector<std::string>& items);

}  // namespace launcher
