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

// What a URL parser would encode in a URL written by hand: blanks, control
// bytes, non-ASCII bytes and '"', '<', '>', '`', '{', '}'. Everything else,
// '%', '#' and '?' included, is kept as written.
std::string encode_url_text(std::string_view url);

// URL of the plain file: `url_override` (with encode_url_text), else
// "{base_url}/{encoded path}" (the base with encode_url_text; a base without
// "://" is a folder of the source: "{source}/{base_url}/{encoded path}"), else
// "{source}/game/{encoded path}"; each segment of the manifest path is
// percent-encoded, so a file's name is never read as URL syntax.
// `source_base` is the web base of the active source.
std::string remote_file_url(std::string_view source_base, std::string_view base_url, const FileEntry& entry);

// The source file of an entry inside a local source folder (not yet the
// ".zst" choice); errors from the local-source rules.
std::expected<std::filesystem::path, std::string> local_source_file(const std::filesystem::path& folder,
                                                                    std::string_view base_url, const FileEntry& entry);

}  // namespace launcher::patcher
