/*
 * Turns file URLs into local paths, with a hand-written parser for Windows rules and libcurl's
 * parser for POSIX rules. Both separate the host from the path first, then percent-decode, and
 * report either malformed text or a URL that names no local path. Both are built on every
 * platform, and path_from_file_url picks one by the style passed in.
 */
#include "core/file_url.h"

#include <cstdint>
#include <memory>

#include <curl/curl.h>

#include "core/text.h"

namespace launcher {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

FileUrlError malformed(std::string d) { return {FileUrlError::Kind::Malformed, std::move(d)}; }
FileUrlError not_local() { return {FileUrlError::Kind::NotLocal, {}}; }

bool bad_url_byte(char c) {
  // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for control
  // characters without this cast.
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F;
}

}  // namespace

// Decodes in a single pass, so decoded output is not decoded again: "%2541" gives "%41". Escapes
// may yield any byte, including zero and invalid UTF-8, which the callers check for.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::expected<std::string, FileUrlError> windows_path_from_file_url(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return std::unexpected(malformed("not a file URL"));
  std::string_view rest = url.substr(kScheme.size());
  for (char c : rest)
    if (bad_url_byte(c)) return std::unexpected(malformed("invalid character in URL"));
  if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  const std::size_t slash = rest.find_first_of("/\\");
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  // "file://C:/x" is read as the drive path C:/x, not as a host named "C:".
  if (host.size() == 2 && is_alpha(host[0]) && (host[1] == ':' || host[1] == '|')) {
    path = rest;
    host = {};
  }
  if (host.find_first_of("@[]") != std::string_view::npos) return std::unexpected(malformed("invalid host"));
  if (host == "localhost") host = {};

  std::string out;
  // Segments of the URL path (after its leading "/"), split on both slashes
  // as a URL parser reads them in the file scheme.
  std::size_t pos = 0;
  // Yields the next segment, empty ones included, and returns false once pos has passed the end.
  // An empty path still gives one empty segment, because pos 0 is not beyond size 0; "C:/" gives
  // "C:" and then an empty one.
  const auto next_segment = [&](std::string_view* seg) {
    if (pos > path.size()) return false;
    const std::size_t end = path.find_first_of("/\\", pos);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    *seg = path.substr(pos, stop - pos);
    pos = stop + 1;
    return true;
  };
  std::string_view seg;
  if (!host.empty()) {
    out = "\\\\";
    out += std::string(host);
  } else {
    // Without a host the first segment must be a drive, and it is consumed here so that the loop
    // below adds only what follows it.
    if (!next_segment(&seg)) return std::unexpected(not_local());
    if (seg.size() == 2 && is_alpha(seg[0]) && (seg[1] == ':' || seg[1] == '|')) {
      out = std::string(1, seg[0]) + ":";
    } else if (seg.size() == 4 && is_alpha(seg[0]) && seg[1] == '%' && seg[2] == '3' &&
               (seg[3] == 'a' || seg[3] == 'A')) {
      out = std::string(1, seg[0]) + ":";
    } else {
      return std::unexpected(not_local());
    }
  }
  while (next_segment(&seg)) {
    const std::string decoded = percent_decode(seg);
    if (!text::valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return std::unexpected(not_local());
    out += '\\';
    out += decoded;
  }
  // A host makes the text longer than two characters, so this matches only a bare drive.
  if (out.size() == 2) out += '\\';  // "C:" alone names the drive's root
  return out;
}

std::expected<std::string, FileUrlError> posix_path_from_file_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::unexpected(malformed("out of memory"));
  const std::string text(url);
  // c_str() would end at an embedded zero byte, and libcurl would then judge only the part before
  // it.
  if (text.find('\0') != std::string::npos) return std::unexpected(malformed("invalid character in URL"));
  if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    // libcurl refuses a file URL with a host here; a well-formed one names a
    // path on another machine rather than being malformed.
    if (rc == CURLUE_BAD_FILE_URL) {
      const std::string_view rest = url.substr(std::string_view("file://").size());
      const std::size_t slash = rest.find('/');
      const std::string_view host = rest.substr(0, slash);
      const bool plain_host =
          !host.empty() &&
          host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") ==
              std::string_view::npos;
      const std::string local = "file://" + std::string(slash == std::string_view::npos ? "/" : rest.substr(slash));
      std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> probe(curl_url(), &curl_url_cleanup);
      if (plain_host && probe && curl_url_set(probe.get(), CURLUPART_URL, local.c_str(), 0) == CURLUE_OK)
        return std::unexpected(not_local());
    }
    return std::unexpected(malformed(curl_url_strerror(rc)));
  }
  char* host = nullptr;
  if (curl_url_get(h.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    // libcurl allocates the returned string, so it is copied and then released with curl_free; the
    // path below is handled the same way.
    const std::string h_text = host;
    curl_free(host);
    if (!h_text.empty() && h_text != "localhost") return std::unexpected(not_local());
  }
  char* path = nullptr;
  if (curl_url_get(h.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK) return std::unexpected(not_local());
  std::string escaped = path;
  curl_free(path);
  // The path was requested without decoding, so its escapes are resolved here, once. A zero byte
  // is refused because it would cut the path short in C file calls.
  std::string decoded = percent_decode(escaped);
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::unexpected(not_local());
  return decoded;
}

std::expected<std::string, FileUrlError> path_from_file_url(std::string_view url, PathStyle style) {
  return style == PathStyle::Windows ? windows_path_from_file_url(url) : posix_path_from_file_url(url);
}

}  // namespace launcher
