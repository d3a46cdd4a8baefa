#pragma once
// Update sources: where the manifest, the game files and new launcher builds
// come from. A source text is either a web base address (http/https) or a
// folder on this machine (a file URL or a plain path). Pure text functions;
// nothing here touches the network or the disk.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/utf8_path.h"
#include "core/file_url.h"

namespace launcher {

struct UpdateSource {
  enum class Kind { Remote, Local };
  Kind kind = Kind::Remote;
  // Remote: the trimmed source text without trailing "/".
  // Local: the folder path, exactly as written or as converted from a file URL.
  std::string location;

  static UpdateSource remote(std::string url) { return {Kind::Remote, std::move(url)}; }
  static UpdateSource local(std::string path) { return {Kind::Local, std::move(path)}; }
  bool is_remote() const { return kind == Kind::Remote; }
  bool is_local() const { return kind == Kind::Local; }
  std::filesystem::path local_path() const { return path_from_utf8(location); }
  bool operator==(const UpdateSource&) const = default;
};

// Classifies a source text. Scheme prefixes are matched in lower case only.
std::expected<UpdateSource, std::string> parse_update_source(std::string_view text,
                                                             PathStyle style = native_path_style());

// A file reference found inside a local source (a file URL, a web address
// mapped to the same path under the folder, an absolute Windows path, or a
// path relative to the folder) turned into a path on disk.
std::expected<std::filesystem::path, std::string> resolve_local_file_ref(const std::filesystem::path& base,
                                                                         std::string_view reference,
                                                                         PathStyle style = native_path_style());

// Appends the components of `relative` (Windows rules) to `base`, skipping
// prefixes, roots and "."; any ".." fails. Never leaves `base`.
std::expected<std::filesystem::path, std::string> join_under_base(const std::filesystem::path& base,
                                                                  std::string_view relative);

// base without trailing "/" + "/" + relative without leading "/" and with
// every "\" turned into "/". Nothing is percent-encoded.
std::string join_url(std::string_view base, std::string_view relative);

// Comparison form of a source text: trimmed, then trailing "/" removed.
std::string normalize_source_url(std::string_view text);

// True for text that begins with a lower-case "http://" or "https://" and is
// long enough to be more than the scheme's prefix ("http://" alone counts).
bool is_web_address(std::string_view trimmed);

}  // namespace launcher
