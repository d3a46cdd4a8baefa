#pragma once
// File URLs ("file://...") turned into local paths, by the rules of either
// path style; the native style is the one of the running platform.
#include <expected>
#include <string>
#include <string_view>

#include "platform/build_target.h"

namespace launcher {

enum class PathStyle { Windows, Posix };

// The path style of the system this program is built for.
constexpr PathStyle native_path_style() { return platform::kWindowsBuild ? PathStyle::Windows : PathStyle::Posix; }

struct FileUrlError {
  enum class Kind {
    Malformed,  // the URL parser refused the text; `description` says why
    NotLocal,   // a valid URL that names no path on this machine
  };
  Kind kind;
  std::string description;
};

// Decodes "%XX" escapes; a "%" not followed by two hex digits is kept as is.
std::string percent_decode(std::string_view s);

// Windows rules: a drive letter in the first path segment ("C:" or "C%3A")
// gives a drive path, a host gives a UNC path (\\host\...), "localhost" counts
// as no host; segments are percent-decoded and joined with "\". Query and
// fragment are not part of the path. Fails with NotLocal when there is
// neither a drive nor a host, or a segment does not decode to UTF-8.
std::expected<std::string, FileUrlError> windows_path_from_file_url(std::string_view url);

// POSIX rules (through libcurl's URL parser): the decoded URL path; a host
// other than "localhost" or a "%00" escape names no local path.
std::expected<std::string, FileUrlError> posix_path_from_file_url(std::string_view url);

std::expected<std::string, FileUrlError> path_from_file_url(std::string_view url, PathStyle style);

}  // namespace launcher
