#include "core/bundle.h"

#include <algorithm>

#include "core/text.h"
#include "core/toml_read.h"
#include "core/update_source.h"
#include "launcher/launcher_resources.h"

namespace launcher {
namespace {

void read_bundle(tomlread::Reader& r, LauncherBundle& b) {
  r.string("updater_version", b.updater_version, false);
  r.string("project_name", b.project_name, false);
  r.string("site_url", b.site_url, false);
  r.string("home_hero_servers_url", b.home_hero_servers_url, false);
  r.string("update_server_url", b.update_server_url, false);
  r.string_array("mirrors", b.mirrors, false);
  for (const toml::table* t : r.table_array("update_mirrors", false)) {
    UpdateMirrorEntry e;
    auto er = r.sub(t, "update_mirrors");
    er.string("name", e.name, false);
    er.string("url", e.url, false);
    b.update_mirrors.push_back(std::move(e));
  }
  r.string("manifest_public_key", b.manifest_public_key, false);
  r.string("update_ca_file", b.update_ca_file, false);
  r.string("news_feed_url", b.news_feed_url, false);
  r.string("changelog_feed_url", b.changelog_feed_url, false);
  r.string("background_image_url", b.background_image_url, false);
  std::uint64_t w = b.window_width;
  std::uint64_t h = b.window_height;
  r.unsigned_int("window_width", w, false, UINT32_MAX);
  r.unsigned_int("window_height", h, false, UINT32_MAX);
  b.window_width = static_cast<std::uint32_t>(w);
  b.window_height = static_cast<std::uint32_t>(h);
  if (const toml::table* links = r.table("links", false)) {
    auto lr = r.sub(links, "links");
    lr.string("account", b.links.account, false);
    lr.string("register", b.links.register_, false);
    lr.string("forum", b.links.forum, false);
    lr.string("support", b.links.support, false);
    lr.string("donate", b.links.donate, false);
    lr.string("telegram", b.links.telegram, false);
    lr.string("discord", b.links.discord, false);
  }
}

// Trimmed; a blank value counts as absent.
std::optional<std::string> non_blank(std::optional<std::string> v) {
  if (!v) return v;
  std::string t(text::trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

// Compares exact text, so both sides must already be normalised.
bool contains_url(const std::vector<UpdateMirrorEntry>& list, const std::string& url) {
  return std::any_of(list.begin(), list.end(), [&](const UpdateMirrorEntry& e) { return e.url == url; });
}

}  // namespace

std::expected<LauncherBundle, std::string> parse_bundle(std::string_view text) {
  auto doc = tomlread::parse(text);
  if (!doc) return std::unexpected(doc.error());
  LauncherBundle b;
  tomlread::Reader r(&*doc, "");
  read_bundle(r, b);
  if (r.error()) return std::unexpected(*r.error());
  return b;
}

std::expected<LauncherPreviewFile, std::string> parse_preview_file(std::string_view text) {
  auto doc = tomlread::parse(text);
  if (!doc) return std::unexpected(doc.error());
  LauncherPreviewFile p;
  tomlread::Reader r(&*doc, "");
  read_bundle(r, p.bundle);
  std::string bg;
  std::string logo;
  // The optional is set only when the key is present. A present but blank value is turned into
  // nullopt further down.
  if (doc->contains("background_image_path")) {
    r.string("background_image_path", bg, false);
    p.background_image_path = bg;
  }
  if (doc->contains("launcher_logo_path")) {
    r.string("launcher_logo_path", logo, false);
    p.launcher_logo_path = logo;
  }
  if (r.error()) return std::unexpected(*r.error());
  // "  a.png " becomes "a.png", and a value of spaces only becomes nullopt.
  p.background_image_path = non_blank(std::move(p.background_image_path));
  p.launcher_logo_path = non_blank(std::move(p.launcher_logo_path));
  return p;
}

// Involves no parsing, so it cannot fail the way the built-in text can. The manifest key and the
// mirrors stay empty here.
LauncherBundle fallback_bundle() {
  LauncherBundle b;
  b.update_server_url = "https://updates.example.com/launcher";
  return b;
}

LauncherBundle builtin_bundle() {
  auto b = parse_bundle(launcher::resources::bundle());
  return b ? std::move(*b) : fallback_bundle();
}

void apply_bundle_to_config(const LauncherBundle& bundle, Config& config) {
  if (!text::trim(bundle.update_server_url).empty()) config.server.update_server_url = bundle.update_server_url;
  config.server.mirrors = bundle.mirrors;
  config.server.manifest_public_key = bundle.manifest_public_key;
  config.network.update_ca_file = std::string(text::trim(bundle.update_ca_file));
}

std::vector<UpdateMirrorEntry> build_mirror_list(const LauncherBundle& bundle) {
  std::vector<UpdateMirrorEntry> out;
  for (const auto& m : bundle.update_mirrors) {
    std::string url = normalize_source_url(m.url);
    // The first entry for an address wins and keeps its name; later ones with the same normalised
    // address are skipped.
    if (url.empty() || contains_url(out, url)) continue;
    std::string name(text::trim(m.name));
    // The address stands in for a blank name. This has to come before `url` is moved into the
    // list.
    if (name.empty()) name = url;
    out.push_back({std::move(name), std::move(url)});
  }
  // One usable named mirror is enough to leave the two plain keys out altogether.
  if (!out.empty()) return out;
  if (std::string primary = normalize_source_url(bundle.update_server_url); !primary.empty())
    out.push_back({"Primary", std::move(primary)});
  for (std::size_t i = 0; i < bundle.mirrors.size(); ++i) {
    std::string url = normalize_source_url(bundle.mirrors[i]);
    if (url.empty() || contains_url(out, url)) continue;
    // The number is the position in `mirrors`, not in the result: if the first of two entries is
    // skipped, the second is still "Mirror 2".
    out.push_back({"Mirror " + std::to_string(i + 1), std::move(url)});
  }
  return out;
}

std::vector<std::string> build_update_urls(const LauncherBundle& bundle) {
  std::vector<std::string> out;
  for (auto& e : build_mirror_list(bundle)) out.push_back(std::move(e.url));
  return out;
}

}  // namespace launcher
