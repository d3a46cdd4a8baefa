/*
 * Turns a manifest entry into a URL under a web source or a path under a local folder. Both
 * lookups take the first that applies: a non-blank override in the entry, a non-blank base URL,
 * then the source's "game" folder. The web side encodes manifest paths strictly, segment by
 * segment, and hand-written URL text leniently; the local side passes its text on unencoded and
 * hands resolver errors to the caller.
 */
#include "patcher/file_location.h"

#include "core/text.h"
#include "core/update_source.h"

namespace launcher::patcher {

namespace {

// Every byte for which `keep` is false as '%' and two upper-case hex digits.
template <typename Keep>
std::string percent_encode(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would index outside kHex; as
    // unsigned it gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string forward_slashes(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}

// "{base}/{segments}" with every segment of a manifest path encoded.
std::string join_encoded_path(std::string_view base, std::string_view manifest_path) {
  std::string url(text::strip_trailing(base, '/'));
  url.push_back('/');
  const std::string p = forward_slashes(text::strip_leading(manifest_path, '/'));
  std::size_t start = 0;
  for (;;) {
    const auto slash = p.find('/', start);
    // On the last segment slash is npos, so the count is huge and substr cuts it at the end of p.
    // A path ending in '/' leaves start == p.size(), which substr accepts as an empty segment.
    url += percent_encode_segment(std::string_view(p).substr(start, slash - start));
    if (slash == std::string::npos) break;
    url.push_back('/');
    start = slash + 1;
  }
  return url;
}

}  // namespace

std::string percent_encode_segment(std::string_view segment) {
  return percent_encode(segment, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
}

std::string encode_url_text(std::string_view url) {
  // Keeping '%' leaves existing escapes intact: "%20" does not become "%2520".
  return percent_encode(url, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '`' && c != '{' && c != '}';
  });
}

std::string remote_file_url(std::string_view source_base, std::string_view base_url, const FileEntry& entry) {
  if (entry.url_override) {
    const auto o = text::trim(*entry.url_override);
    if (!o.empty()) return encode_url_text(o);
  }
  const auto base = text::trim(base_url);
  const std::string source(text::strip_trailing(source_base, '/'));
  if (base.empty()) return join_encoded_path(source + "/game", entry.path);
  // A base without a scheme is a folder of the source itself (a release kept
  // beside the live one on every mirror).
  if (base.find("://") == std::string_view::npos) {
    // Leading slashes go because one is added below: base "/old" and path "a b/c.txt" give
    // "{source}/old/a%20b/c.txt".
    std::string_view folder = base;
    while (folder.starts_with('/')) folder.remove_prefix(1);
    return join_encoded_path(source + "/" + encode_url_text(folder), entry.path);
  }
  return join_encoded_path(encode_url_text(base_url), entry.path);
}

std::expected<std::filesystem::path, std::string> local_source_file(const std::filesystem::path& folder,
                                                                    std::string_view base_url, const FileEntry& entry) {
  if (entry.url_override) {
    const auto o = text::trim(*entry.url_override);
    if (!o.empty()) return resolve_local_file_ref(folder, o);
  }
  if (!text::trim(base_url).empty()) return resolve_local_file_ref(folder, join_url(base_url, entry.path));
  // Backslashes become '/' as in the web URL, but "a b.txt" keeps its blank because this names a
  // file on disk.
  return join_under_base(folder, "game/" + forward_slashes(entry.path));
}

}  // namespace launcher::patcher
