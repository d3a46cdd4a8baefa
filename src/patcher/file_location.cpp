#include "patcher/file_location.h"

#include "core/update_source.h"
#include "patcher/signature.h"

namespace launcher::patcher {

std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {
std::string forward_slashes(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}
}  // namespace

std::string remote_file_url(std::string_view source_base, std::string_view base_url, const FileEntry& entry) {
  if (entry.url_override) {
    const auto o = trim_ascii(*entry.url_override);
    if (!o.empty()) return std::string(o);
  }
  if (!trim_ascii(base_url).empty()) return join_url(base_url, entry.path);
  while (source_base.ends_with('/')) source_base.remove_suffix(1);
  std::string url(source_base);
  url += "/game/";
  const std::string p = forward_slashes(entry.path);
  std::size_t start = 0;
  for (;;) {
    const auto slash = p.find('/', start);
    url += percent_encode_segment(std::string_view(p).substr(start, slash - start));
    if (slash == std::string::npos) break;
    url.push_back('/');
    start = slash + 1;
  }
  return url;
}

std::expected<std::filesystem::path, std::string> local_source_file(const std::filesystem::path& folder,
                                                                    std::string_view base_url,
                                                                    const FileEntry& entry) {
  if (entry.url_override) {
    const auto o = trim_ascii(*entry.url_override);
    if (!o.empty()) return resolve_local_file_ref(folder, o);
  }
  if (!trim_ascii(base_url).empty()) return resolve_local_file_ref(folder, join_url(base_url, entry.path));
  return join_under_base(folder, "game/" + forward_slashes(entry.path));
}

}  // namespace launcher::patcher
