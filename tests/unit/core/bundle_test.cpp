/*
 * Checks how settings text becomes a LauncherBundle, how the bundle is copied into Config and from
 * there reaches the HTTP client profiles, and how it yields the list of update mirrors.
 * parse_bundle returns a bundle or an error and fills absent keys from the defaults of
 * LauncherBundle, so several tests change a few fields of a default object and compare the whole.
 * parse_preview_file reads bundle keys together with two optional image paths.
 */
#include "core/bundle.h"

#include <gtest/gtest.h>

#include "core/channel.h"
#include "core/messages.h"
#include "launcher/launcher_resources.h"
#include "net/http_profiles.h"

namespace launcher {
namespace {

using Mirrors = std::vector<UpdateMirrorEntry>;

TEST(Bundle, BuiltInBundleIsComplete) {
  // Parsed directly so that a failure shows its error text; the comparison below then proves that
  // builtin_bundle() holds these same settings.
  auto parsed = parse_bundle(launcher::resources::bundle());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const LauncherBundle& b = *parsed;
  EXPECT_EQ(b, builtin_bundle());
  EXPECT_EQ(b.updater_version, "1.0.18");
  EXPECT_EQ(b.window_width, 1200u);
  EXPECT_EQ(b.window_height, 750u);
  EXPECT_EQ(b.manifest_public_key.size(), 64u);
  // npos means that no character outside the set was found: the key is 64 lower-case hex digits,
  // which is 32 bytes.
  EXPECT_EQ(b.manifest_public_key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(b.news_feed_url.ends_with("/updater/news.json"));
  EXPECT_TRUE(b.changelog_feed_url.ends_with("/updater/changelog.json"));
  ASSERT_EQ(b.update_mirrors.size(), 2u);
  EXPECT_EQ(b.update_mirrors[0].name, "Server EU");
  EXPECT_EQ(b.update_mirrors[1].name, "Server RU");
  // The first named mirror repeats the main address and the second is the only plain mirror, so
  // the named and the plain keys lead to the same two addresses.
  EXPECT_EQ(b.update_mirrors[0].url, b.update_server_url);
  EXPECT_EQ(b.mirrors, std::vector<std::string>{b.update_mirrors[1].url});
  for (const std::string* link : {&b.links.account, &b.links.register_, &b.links.forum, &b.links.support,
                                  &b.links.donate, &b.links.telegram, &b.links.discord})
    EXPECT_TRUE(link->starts_with("https://")) << *link;
  EXPECT_EQ(build_mirror_list(b).size(), 2u);
}

TEST(Bundle, AbsentKeysTakeDefaults) {
  // Unknown keys are ignored both at the top level and inside [links], and setting one link leaves
  // the others at their defaults.
  auto b = parse_bundle("project_name = \"Other\"\nunknown = 1\n[links]\ndiscord = \"d\"\nextra = 2\n");
  ASSERT_TRUE(b.has_value()) << b.error();
  LauncherBundle want;
  want.project_name = "Other";
  want.links.discord = "d";
  EXPECT_EQ(*b, want);
  EXPECT_EQ(want.updater_version, "1.0.0");
  EXPECT_EQ(want.window_width, 1100u);
  EXPECT_EQ(want.window_height, 900u);
  EXPECT_TRUE(want.site_url.starts_with("https://"));
}

// The project's own certificate authority reaches the update client and the
// mirror probes, never the feeds.
TEST(Bundle, TheUpdateCaFileGoesToTheUpdateClientsOnly) {
  // The blanks around the path must be gone by the time it reaches the config.
  auto b = parse_bundle("update_ca_file = \" /opt/tessaris/ca.pem \"\n");
  ASSERT_TRUE(b.has_value()) << b.error();
  Config config;
  apply_bundle_to_config(*b, config);
  EXPECT_EQ(config.network.update_ca_file, "/opt/tessaris/ca.pem");
  EventSender events = make_channel<HostEvent>().first;
  EXPECT_EQ(net::main_client_profile(config.network, events).extra_ca_file, "/opt/tessaris/ca.pem");
  EXPECT_EQ(net::probe_client_profile(config.network).extra_ca_file, "/opt/tessaris/ca.pem");
  EXPECT_EQ(net::feed_profile().extra_ca_file, "");
  EXPECT_EQ(net::version_check_profile().extra_ca_file, "");
  // Absent: none.
  Config plain;
  // An empty text is a valid bundle made of defaults, so the result can be dereferenced.
  apply_bundle_to_config(*parse_bundle(""), plain);
  EXPECT_EQ(plain.network.update_ca_file, "");
  EXPECT_FALSE(parse_bundle("update_ca_file = 3").has_value());
}

TEST(Bundle, WrongTypesAreErrors) {
  // A wrong type is an error even inside a list or table; it does not fall back to the default.
  // 4294967296 is one more than 32 unsigned bits can hold, and the check after the loop shows that
  // 4294967295 is still accepted.
  for (const std::string text :
       {"window_width = \"1200\"", "window_width = -1", "window_height = 4294967296", "mirrors = \"x\"",
        "mirrors = [1]", "update_mirrors = [\"x\"]", "update_mirrors = [{ name = 1 }]", "links = 3",
        "[links]\naccount = true", "project_name = ", "update_server_url = 5"}) {
    auto b = parse_bundle(text);
    EXPECT_FALSE(b.has_value()) << text;
  }
  auto max = parse_bundle("window_width = 4294967295");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->window_width, 4294967295u);
}

TEST(Bundle, FallbackHasPlaceholderAddress) {
  const LauncherBundle f = fallback_bundle();
  LauncherBundle defaults;
  EXPECT_TRUE(f.update_server_url.starts_with("https://"));
  EXPECT_NE(f.update_server_url.find(".example"), std::string::npos);
  // With the address copied over, the comparison proves that it is the only field in which the
  // fallback may differ from the defaults.
  defaults.update_server_url = f.update_server_url;
  EXPECT_EQ(f, defaults);
}

TEST(Bundle, PreviewFile) {
  auto only_name = parse_preview_file("project_name = \"Preview\"\n");
  ASSERT_TRUE(only_name.has_value());
  LauncherPreviewFile want;
  want.bundle.project_name = "Preview";
  EXPECT_EQ(*only_name, want);

  // Image paths are trimmed, the tab included, and a path of blanks alone counts as absent.
  auto with_images = parse_preview_file(
      "background_image_path = \" img/bg.jpg\t\"\nlauncher_logo_path = \"  \"\nwindow_width = 800\n");
  ASSERT_TRUE(with_images.has_value());
  EXPECT_EQ(with_images->background_image_path, std::optional<std::string>("img/bg.jpg"));
  EXPECT_EQ(with_images->launcher_logo_path, std::nullopt);
  EXPECT_EQ(with_images->bundle.window_width, 800u);

  EXPECT_FALSE(parse_preview_file("window_width = \"wide\"").has_value());
  EXPECT_FALSE(parse_preview_file("launcher_logo_path = 3").has_value());
  EXPECT_FALSE(parse_preview_file("= broken").has_value());
}

TEST(Bundle, ApplyToConfig) {
  struct Case {
    std::string name, bundle_url, want_url;
  };
  const std::vector<Case> cases = {
      {"bundle address wins", " https://bundle.example/x ", " https://bundle.example/x "},
      {"blank keeps file address", "   ", "https://file.example/x"},
      {"empty keeps file address", "", "https://file.example/x"},
  };
  for (const auto& c : cases) {
    Config config;
    config.server.update_server_url = "https://file.example/x";
    config.server.mirrors = {"https://file-mirror.example"};
    config.server.manifest_public_key = "file-key";
    LauncherBundle b;
    b.update_server_url = c.bundle_url;
    apply_bundle_to_config(b, config);
    EXPECT_EQ(config.server.update_server_url, c.want_url) << c.name;
    // Unlike the address, the mirrors and the key are replaced even when the bundle has none, so
    // those of the file do not survive next to a bundle.
    EXPECT_TRUE(config.server.mirrors.empty()) << c.name;
    EXPECT_EQ(config.server.manifest_public_key, "") << c.name;
  }
  Config config;
  LauncherBundle b;
  b.mirrors = {"m1", "m2"};
  b.manifest_public_key = "k";
  apply_bundle_to_config(b, config);
  EXPECT_EQ(config.server.mirrors, b.mirrors);
  EXPECT_EQ(config.server.manifest_public_key, "k");
}

TEST(Bundle, MirrorLists) {
  struct Case {
    std::string name;
    std::string update_server_url;
    std::vector<std::string> mirrors;
    Mirrors update_mirrors;
    Mirrors want;
  };
  // Named mirrors win over the plain keys if at least one has a usable address. Addresses lose
  // outer blanks and closing slashes, then repeats are dropped and the first stays; a blank name
  // is replaced by the address. Plain mirrors are numbered by their place in the list before
  // anything is dropped, so a repeat at place 2 leaves Mirror 1 and Mirror 3. Letter case counts,
  // even in the host.
  const std::vector<Case> cases = {
      {"named mirrors deduplicated",
       "https://ignored.example",
       {"https://ignored2.example"},
       {{"EU", " https://eu.example/x/ "}, {"EU again", "https://eu.example/x//"}, {"  ", "https://ru.example/x "}},
       {{"EU", "https://eu.example/x"}, {"https://ru.example/x", "https://ru.example/x"}}},
      {"plain keys with positions",
       "https://main.example/u/",
       {"", "https://m2.example"},
       {},
       {{"Primary", "https://main.example/u"}, {"Mirror 2", "https://m2.example"}}},
      {"blank named mirrors are ignored",
       "https://main.example",
       {"https://main.example/", " https://m.example "},
       {{"X", "  "}, {"Y", "/"}},
       {{"Primary", "https://main.example"}, {"Mirror 2", "https://m.example"}}},
      {"no primary",
       "  ",
       {"https://a.example", "https://a.example/", "https://b.example"},
       {},
       {{"Mirror 1", "https://a.example"}, {"Mirror 3", "https://b.example"}}},
      {"host case differs",
       "https://A.example",
       {"https://a.example"},
       {},
       {{"Primary", "https://A.example"}, {"Mirror 1", "https://a.example"}}},
      {"nothing", "", {}, {}, {}},
  };
  for (const auto& c : cases) {
    LauncherBundle b;
    b.update_server_url = c.update_server_url;
    b.mirrors = c.mirrors;
    b.update_mirrors = c.update_mirrors;
    EXPECT_EQ(build_mirror_list(b), c.want) << c.name;
    // The address list must be the mirror list without its names, in the same order.
    std::vector<std::string> urls;
    for (const auto& m : c.want) urls.push_back(m.url);
    EXPECT_EQ(build_update_urls(b), urls) << c.name;
  }
}

}  // namespace
}  // namespace launcher
