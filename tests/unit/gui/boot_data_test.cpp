/*
 * Checks the data the page receives when it boots: images packed as data URLs, and one JSON object
 * with texts, links, mirrors and feeds. The helpers come first, since the later expectations are
 * built with them. sample_inputs() gives one filled set of inputs, which one test uses as it is
 * and another changes to reach the remaining choices. The last check covers the script call that
 * carries the object into the page.
 */
#include "gui/boot_data.h"

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

TEST(BootData, DataUrls) {
  EXPECT_EQ(data_url("image/png", "abcd"), "data:image/png;base64,YWJjZA==");
  // The literal ends at its zero byte when passed as a C string, so two bytes are encoded, and
  // "//4=" stands for FF FE.
  EXPECT_EQ(data_url("image/gif", "\xFF\xFE\x00"), "data:image/gif;base64,//4=");
  EXPECT_FALSE(data_url("image/png", ""));
  const std::string at_limit(kMaxDataUrlBytes, 'a');
  // The limit counts raw bytes, while base64 turns three bytes into four characters: 12,000,000
  // bytes become 16,000,000 characters after the prefix. One byte more gives no URL.
  EXPECT_EQ(data_url("image/png", at_limit)->size(), std::string("data:image/png;base64,").size() + 16'000'000);
  EXPECT_FALSE(data_url("image/png", at_limit + "a"));
}

// The type comes from the last path component, whatever the letter case. ".png" is a name without
// an extension, but in "..png" the first dot is the stem and the rest the extension.
TEST(BootData, ImageTypeFromTheExtension) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"bg.jpg", "image/jpeg"},       {"bg.JPEG", "image/jpeg"}, {"/a.b/logo.PNG", "image/png"},
      {"x.gif", "image/gif"},         {"x.Bmp", "image/bmp"},    {"x.webp", "image/webp"},
      {"..png", "image/png"},         {"x.tiff", std::nullopt},  {"x.svg", std::nullopt},
      {".png", std::nullopt},         {"..", std::nullopt},      {"png", std::nullopt},
      {"dir.png/file", std::nullopt}, {"x.", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(image_mime_type(name), want) << name;
}

// The extension decides the type and the content is not examined, so "png!" passes as an image. An
// unlisted type, an empty file, a missing file and a folder all give no URL.
TEST(BootData, ImageFiles) {
  test::TempDir dir;
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "logo.PNG", "png!"));
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "logo.tiff", "tiff"));
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "empty.png", ""));
  EXPECT_EQ(image_file_data_url(dir.path() / "logo.PNG"), "data:image/png;base64,cG5nIQ==");
  EXPECT_FALSE(image_file_data_url(dir.path() / "logo.tiff"));
  EXPECT_FALSE(image_file_data_url(dir.path() / "empty.png"));
  EXPECT_FALSE(image_file_data_url(dir.path() / "missing.png"));
  EXPECT_FALSE(image_file_data_url(dir.path()));  // a folder
}

// Several values carry outer spaces, so the expectations show which keys are trimmed. There is one
// mirror, and the changelog feed and the account link are left unset to show their defaults.
BootInputs sample_inputs() {
  BootInputs in;
  in.bundle.project_name = "Starfall Keep";
  in.bundle.site_url = "  https://site.example  ";
  in.bundle.background_image_url = " https://img.example/bg.jpg ";
  in.bundle.update_mirrors = {{"One", "https://one.example"}};
  in.bundle.links.register_ = " https://site.example/join ";
  in.bundle.links.discord = "https://chat.example/k";
  in.version_text = "v1.2.3";
  in.server_panel = true;
  // The settings are filled by position, so reordering the fields of that struct changes what this
  // line means.
  in.settings = {4, true, " UA ", "https://one.example"};
  in.news_feed_url = "https://u.example/updater/news.json";
  in.news_feed_data = json{{"items", json::array()}};
  in.feed_seen = json{{"news", {{"n1", true}}}, {"changelog", json::object()}};
  return in;
}

TEST(BootData, EveryKey) {
  const json d = boot_data(sample_inputs());
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  // The JSON object iterates in key order, hence the alphabetical list. Adding, dropping or
  // renaming a key fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"backgroundDataUrl", "backgroundImageUrl", "changelogFeedData",
                                            "changelogFeedUrl", "feedSeen", "langCatalog", "langCode", "logoDataUrl",
                                            "mirrorActiveUrl", "mirrorPreferredUrl", "newsFeedData", "newsFeedUrl",
                                            "projectTitle", "serverPanel", "showMirrorPicker", "updateMirrors", "urls",
                                            "versionText"}));
  EXPECT_EQ(d["projectTitle"], "Starfall Keep");
  EXPECT_EQ(d["versionText"], "v1.2.3");
  EXPECT_EQ(d["serverPanel"], true);
  // The stored language " UA " is normalised to the code "uk".
  EXPECT_EQ(d["langCode"], "uk");
  EXPECT_EQ(d["langCatalog"], i18n::table());
  EXPECT_EQ(d["newsFeedData"], (json{{"items", json::array()}}));
  EXPECT_EQ(d["changelogFeedUrl"], "");
  // A feed without data is sent as null next to an empty address, so both keys are still present
  // for the page.
  EXPECT_TRUE(d["changelogFeedData"].is_null());
  EXPECT_EQ(d["backgroundImageUrl"], "https://img.example/bg.jpg");
  // Without preview paths in the inputs, the built-in background and logo are used.
  EXPECT_EQ(d["backgroundDataUrl"], *data_url("image/jpeg", resources::background_jpg()));
  EXPECT_EQ(d["logoDataUrl"], *data_url("image/png", resources::logo_png()));
  EXPECT_EQ(d["updateMirrors"], (json{{{"name", "One"}, {"url", "https://one.example"}}}));
  // A single mirror leaves nothing to choose, so the picker stays hidden; the next test adds a
  // second one.
  EXPECT_EQ(d["showMirrorPicker"], false);
  EXPECT_EQ(d["mirrorPreferredUrl"], "https://one.example");
  EXPECT_EQ(d["mirrorActiveUrl"], "");
  EXPECT_EQ(d["feedSeen"], (json{{"news", {{"n1", true}}}, {"changelog", json::object()}}));
  // The unset account link falls back to the trimmed site address. The register link is passed on
  // with its spaces, and the other unset links become empty strings.
  EXPECT_EQ(d["urls"], (json{{"account", "https://site.example"},
                             {"register", " https://site.example/join "},
                             {"forum", ""},
                             {"support", ""},
                             {"donate", ""},
                             {"telegram", ""},
                             {"discord", "https://chat.example/k"}}));
}

TEST(BootData, MirrorsLinksAndPreviewImages) {
  test::TempDir dir;
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "bg.PNG", "png bytes"));
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "logo.tiff", "tiff bytes"));
  BootInputs in = sample_inputs();
  in.bundle.update_mirrors.push_back({"Two", "https://two.example"});
  // An account link of its own takes precedence over the site address and is trimmed.
  in.bundle.links.account = "  https://site.example/me ";
  in.background_image_path = dir.path() / "bg.PNG";
  // A logo type that cannot be shown falls back to the built-in logo, while the background file
  // beside it is used.
  in.logo_path = dir.path() / "logo.tiff";
  const json d = boot_data(in);
  EXPECT_EQ(d["showMirrorPicker"], true);
  EXPECT_EQ(d["urls"]["account"], "https://site.example/me");
  EXPECT_EQ(d["backgroundDataUrl"], *data_url("image/png", "png bytes"));
  EXPECT_EQ(d["logoDataUrl"], *data_url("image/png", resources::logo_png()));
  // Confirms that the comparison above was made with a real image and not with a nearly empty one.
  EXPECT_TRUE(d["logoDataUrl"].get<std::string>().size() > 1000);

  const std::string script = boot_script(json{{"a", "é"}});
  EXPECT_EQ(script, "window.LauncherUI.boot({\"a\":\"é\"});");
}

}  // namespace
}  // namespace launcher::gui
