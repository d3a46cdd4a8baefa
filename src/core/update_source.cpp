/*
 * Turns update source texts and file references into web base addresses or local paths by looking
 * at the text alone. Both entry points trim first and then test the scheme, and what matches no
 * scheme is treated as a path. Web and relative references inside a local source meet in
 * join_under_base, which builds the result component by component and refuses "..". Failures come
 * back as texts in the error value.
 */
#include "core/update_source.h"

#include <memory>

#include <curl/curl.h>

#include "core/utf8_path.h"
#include "core/text.h"
#include "core/windows_path.h"

namespace launcher {
namespace {

bool is_file_url(std::string_view s) { return s.size() > 6 && s.starts_with("file://"); }

// The path of a web address in its escaped form (no query, no fragment).
std::expected<std::string, std::string> escaped_url_path(std::string_view url) {
  // The handle is released on every return path by the smart pointer.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::unexpected(std::string("out of memory"));
  const std::string text(url);
  // libcurl takes a C string, so an embedded zero would silently cut the address short.
  if (text.find('\0') != std::string::npos)
    return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
  if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  char* path = nullptr;
  if (CURLUcode rc = curl_url_get(h.get(), CURLUPART_PATH, &path, 0); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  // The text belongs to libcurl and must go back through curl_free, hence the copy first.
  std::string out = path;
  curl_free(path);
  return out;
}

}  // namespace

bool is_web_address(std::string_view s) {
  return (s.size() > 6 && s.starts_with("http://")) || (s.size() >= 8 && s.starts_with("https://"));
}

std::expected<UpdateSource, std::string> parse_update_source(std::string_view text, PathStyle style) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return std::unexpected(std::string("источник обновлений не указан"));
  if (is_web_address(t)) return UpdateSource::remote(std::string(text::strip_trailing(t, '/')));
  if (is_file_url(t)) {
    auto path = path_from_file_url(t, style);
    if (!path) {
      if (path.error().kind == FileUrlError::Kind::Malformed)
        return std::unexpected("Некорректный file URL источника обновлений: " + path.error().description);
      return std::unexpected(std::string("Не удалось преобразовать file URL в локальный путь"));
    }
    return UpdateSource::local(std::move(*path));
  }
  return UpdateSource::local(std::string(t));
}

std::expected<std::filesystem::path, std::string> join_under_base(const std::filesystem::path& base,
                                                                  std::string_view relative) {
  std::filesystem::path out = base;
  const auto escape = [&] {
    return std::unexpected("Путь '" + std::string(relative) + "' выходит за пределы локальной папки обновлений");
  };
  // Dropping prefix and root makes an absolute-looking text relative: "C:\data\a.bin" adds "data"
  // and "a.bin" to `base`.
  for (const auto& c : winpath::components(relative)) {
    switch (c.kind) {
      case winpath::ComponentKind::Prefix:
      case winpath::ComponentKind::Root:
      case winpath::ComponentKind::CurDir: break;
      case winpath::ComponentKind::ParentDir: return escape();
      case winpath::ComponentKind::Normal:
        // Only "\" separates inside a verbatim path, but "/" still separates
        // on this machine's file system: such a component is split again so
        // that no ".." slips through.
        if (c.text.find('/') != std::string::npos) {
          // For "\\?\x\a/../b" the component is "a/../b"; turning "/" into "\" and splitting again
          // exposes the "..", and the join fails.
          for (const auto& sub : winpath::components(text::replace_all(c.text, "/", "\\"))) {
            if (sub.kind == winpath::ComponentKind::ParentDir) return escape();
            if (sub.kind == winpath::ComponentKind::Normal) out /= path_from_utf8(sub.text);
          }
        } else {
          out /= path_from_utf8(c.text);
        }
        break;
    }
  }
  return out;
}

std::expected<std::filesystem::path, std::string> resolve_local_file_ref(const std::filesystem::path& base,
                                                                         std::string_view reference, PathStyle style) {
  const std::string_view ref = text::trim(reference);
  if (ref.empty()) return std::unexpected(std::string("Пустая ссылка на локальный файл"));
  // A file URL or an absolute path names its own place and is returned without `base`; the other
  // forms are joined under it.
  if (is_file_url(ref)) {
    auto path = path_from_file_url(ref, style);
    if (!path) {
      if (path.error().kind == FileUrlError::Kind::Malformed)
        return std::unexpected("Некорректный file URL локального файла: " + path.error().description);
      return std::unexpected(std::string("Не удалось преобразовать file URL локального файла в путь"));
    }
    return path_from_utf8(*path);
  }
  if (is_web_address(ref)) {
    auto path = escaped_url_path(ref);
    if (!path) return std::unexpected("Некорректный URL файла обновления: " + path.error());
    return join_under_base(base, text::strip_leading(*path, '/'));
  }
  // A path with a root but no drive, such as "\dir\a", is not absolute by these rules and is
  // joined under `base`.
  if (winpath::is_absolute(ref)) return path_from_utf8(ref);
  return join_under_base(base, ref);
}

std::string join_url(std::string_view base, std::string_view relative) {
  const std::string_view b = text::strip_trailing(base, '/');
  const std::string rest = text::replace_all(text::strip_leading(relative, '/'), "\\", "/");
  std::string out;
  out.reserve(b.size() + 1 + rest.size());
  out.append(b);
  out.push_back('/');
  out.append(rest);
  return out;
}

std::string normalize_source_url(std::string_view text) {
  return std::string(text::strip_trailing(text::trim(text), '/'));
}

}  // namespace launcher
