#pragma once
// Where a manifest file is fetched from: a URL under a web source, or a file
// under a local folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "patcher/manifest.h"

namespace launcher::patcher {

// RFC 3986 percent-encoding of one path segment (unreserved bytes kept).
std::string percent_encode_segment(std::string_view segment);

// URL of the plain file: `url_override`, else the manifest's `base_url` joined
// without encoding, else "{source}/game/{encoded path}". `source_base` is the
// web base of the active source.
std::string remote_file_url(std::string_view source_base, std::string_view base_url, const FileEntry& entry);

// The source file of an entry inside a local source folder (not yet the
// ".zst" choice); errors from the local-source rules.
std::expected<std::filesystem::path, std::string> local_source_file(const std::filesystem::path& folder,
                                                                    std::string_view base_url,
                                                                    const FileEntry& entry);

}  // namespace launcher::patcher
