/*
 * Turns an update source into a short text for display. source_label looks up the translated texts
 * and hands over to source_label_with, which tries the mirror names first and then classifies the
 * source. Web addresses go through web_host_label, which relies on libcurl's URL parser and cuts
 * the text by hand when that fails.
 */
#include "net/source_label.h"

#include <memory>

#include <curl/curl.h>

#include "core/i18n.h"
#include "core/text.h"
#include "core/update_source.h"

namespace launcher::net {
namespace {

// A text of 48 bytes is shown whole; one of 49 is cut to at most its last 47, plus the ellipsis.
constexpr std::size_t kMaxPlainLabelBytes = 48;
constexpr std::size_t kTailBytes = 47;

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::optional<std::string> parsed_host(std::string_view base) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  std::string text(base);
  // An embedded NUL would end the C string early, and the parser would judge only the part before
  // it.
  if (!u || text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  // International names in their ASCII form, as a URL serialises them.
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, CURLU_PUNYCODE) != CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string out = host;
  curl_free(host);
  if (out.empty()) return std::nullopt;
  return text::to_lower_ascii(out);
}

}  // namespace

std::string ellipsis_tail(std::string_view text, std::size_t max_bytes) {
  // The cut may land inside a character, so the start moves forward to the next whole one. For
  // "абв" (6 bytes) and a limit of 3, it moves from 3 to 4 and the result is "…в".
  std::size_t start = text.size() > max_bytes ? text.size() - max_bytes : 0;
  while (start < text.size() && is_continuation_byte(text[start])) ++start;
  return "…" + std::string(text.substr(start));
}

std::string web_host_label(std::string_view base) {
  if (auto host = parsed_host(base)) return *host;
  std::string_view rest = base;
  while (rest.starts_with("https://")) rest.remove_prefix(8);
  while (rest.starts_with("http://")) rest.remove_prefix(7);
  // Without a "/" find returns npos and the whole rest is kept.
  return std::string(rest.substr(0, rest.find('/')));
}

std::string source_label_with(std::string_view source, const std::vector<UpdateMirrorEntry>& mirrors,
                              const SourceLabelTexts& texts) {
  const std::string wanted = normalize_source_url(source);
  for (const auto& mirror : mirrors) {
    if (normalize_source_url(mirror.url) != wanted) continue;
    std::string_view name = text::trim(mirror.name);
    // A matching mirror with a blank name does not end the search; a later entry with the same URL
    // may still supply one.
    if (!name.empty()) return std::string(name);
  }
  std::string_view trimmed = text::trim(source);
  if (trimmed.empty()) return texts.unknown;
  auto parsed = parse_update_source(source);
  if (!parsed) {
    if (trimmed.size() <= kMaxPlainLabelBytes) return std::string(trimmed);
    return ellipsis_tail(trimmed, kTailBytes);
  }
  if (parsed->is_local()) return texts.local;
  return web_host_label(parsed->location);
}

std::string source_label(std::string_view source, const std::vector<UpdateMirrorEntry>& mirrors,
                         std::string_view language) {
  return source_label_with(source, mirrors,
                           {i18n::translate(language, "launcherUpdateSourceUnknown"),
                            i18n::translate(language, "launcherUpdateSourceLocalLabel")});
}

}  // namespace launcher::net
