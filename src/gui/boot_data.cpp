/*
 * Gathers what the start page needs into one JSON object and wraps it in the script call that
 * passes it on. Images travel inside the object as base64 data URLs, so the page needs no separate
 * file access for them. Preview images come from disk when they can be used, and built-in ones
 * take their place otherwise.
 */
#include "gui/boot_data.h"

#include <sodium.h>

#include <system_error>

#include "core/utf8_path.h"
#include "core/i18n.h"
#include "core/text.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

std::string base64(std::string_view bytes) {
  // The macro's length includes a terminating zero: three bytes need four characters, so the
  // buffer has five and is cut to four below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// The preview file's image when it yields a data URL, else the built-in one.
std::string image_data_url(const std::optional<std::filesystem::path>& file, std::string_view mime,
                           std::string_view builtin) {
  // An unknown extension, a failed read, an empty file or one over the limit all lead to the
  // built-in image. `mime` describes only that one; a file's type comes from its own name.
  if (file) {
    if (auto url = image_file_data_url(*file)) return std::move(*url);
  }
  return data_url(mime, builtin).value_or("");
}

json links(const LauncherBundle& bundle) {
  const LauncherLinks& l = bundle.links;
  std::string_view account = text::trim(l.account);
  // An account link that is empty or only white space gives way to the site address.
  if (account.empty()) account = text::trim(bundle.site_url);
  return {{"account", account}, {"register", l.register_}, {"forum", l.forum},    {"support", l.support},
          {"donate", l.donate}, {"telegram", l.telegram},  {"discord", l.discord}};
}

}  // namespace

std::optional<std::string> data_url(std::string_view mime, std::string_view bytes) {
  // The limit applies to the bytes before encoding; base64 makes them about a third longer.
  if (bytes.empty() || bytes.size() > kMaxDataUrlBytes) return std::nullopt;
  return "data:" + std::string(mime) + ";base64," + base64(bytes);
}

std::optional<std::string> image_mime_type(const std::filesystem::path& file) {
  const std::string name = path_to_utf8(file.filename());
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so ".png" has no type, while "photo.PNG"
  // gives "png" after lowering.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  const std::string ext = text::to_lower_ascii(std::string_view(name).substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png" || ext == "gif" || ext == "bmp" || ext == "webp") return "image/" + ext;
  return std::nullopt;
}

std::optional<std::string> image_file_data_url(const std::filesystem::path& file) {
  const auto mime = image_mime_type(file);
  if (!mime) return std::nullopt;
  // A file too large for a data URL is not read at all.
  std::error_code ec;
  // When the size cannot be found out, the read below decides, and data_url checks the length
  // again.
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size > kMaxDataUrlBytes) return std::nullopt;
  const auto bytes = platform::read_file(file);
  if (!bytes) return std::nullopt;
  return data_url(*mime, *bytes);
}

json boot_data(const BootInputs& in) {
  json mirrors = json::array();
  for (const auto& m : build_mirror_list(in.bundle)) mirrors.push_back({{"name", m.name}, {"url", m.url}});
  // Must be worked out before `mirrors` is moved into the object below. With fewer than two there
  // is nothing to choose.
  const bool picker = mirrors.size() >= 2;
  return {
      {"projectTitle", in.bundle.project_name},
      {"versionText", in.version_text},
      {"serverPanel", in.server_panel},
      {"langCode", i18n::normalize_lang_code(in.settings.language)},
      {"langCatalog", i18n::table()},
      {"newsFeedUrl", in.news_feed_url},
      {"newsFeedData", in.news_feed_data},
      {"changelogFeedUrl", in.changelog_feed_url},
      {"changelogFeedData", in.changelog_feed_data},
      {"backgroundImageUrl", text::trim(in.bundle.background_image_url)},
      {"backgroundDataUrl", image_data_url(in.background_image_path, "image/jpeg", resources::background_jpg())},
      {"logoDataUrl", image_data_url(in.logo_path, "image/png", resources::logo_png())},
      {"updateMirrors", std::move(mirrors)},
      {"showMirrorPicker", picker},
      {"mirrorPreferredUrl", in.settings.preferred_update_server_url},
      {"mirrorActiveUrl", ""},
      {"feedSeen", in.feed_seen},
      {"urls", links(in.bundle)},
  };
}

std::string boot_script(const json& data) {
  // Invalid UTF-8 in any text is written as the replacement character; the library's default
  // handler would throw instead. The indent of -1 keeps the JSON on one line.
  return "window.LauncherUI.boot(" + data.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

}  // namespace launcher::gui
