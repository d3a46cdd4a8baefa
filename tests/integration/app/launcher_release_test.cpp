#include "app/launcher_release.h"

#include <gtest/gtest.h>

#include "app/embedded_version.h"
#include "app/version_check.h"
#include "app/version_document.h"
#include "app_test_util.h"
#include "patcher/hashing.h"
#include "publish/release_keys.h"

namespace launcher {
namespace {

using apptest::read_file;
using apptest::TempDir;
using apptest::write_file;

DocumentSigner signer_for(const publish::SigningKey& key) {
  return [&key](std::string_view bytes) -> std::expected<std::string, std::string> {
    return publish::sign_base64(key, bytes);
  };
}

// What is published is what the version check of a launcher with the same key offers.
TEST(LauncherRelease, PublishedBuildIsOfferedBySignedCheck) {
  TempDir build, release;
  const std::string program = apptest::fake_launcher_program("2.1.0");
  write_file(build / "launcher", program);
  const auto key = publish::generate_signing_key();
  auto info = publish_launcher({release.path(), build / "launcher", " 2.1.0 ", "Что нового"}, signer_for(key));
  ASSERT_TRUE(info) << info.error();

  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), program);
  auto doc = parse_version_document(read_file(release / "updater/version.json"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->version, "2.1.0");
  EXPECT_EQ(doc->url, "updater/Launcher.exe");
  EXPECT_EQ(doc->sha256, *patcher::hash_file_sha256(build / "launcher"));
  EXPECT_EQ(doc->changelog, "Что нового");

  Config config;
  config.server.update_server_url = release.path().string();
  config.server.manifest_public_key = publish::public_key_hex(key);
  auto [tx, rx] = make_channel<HostEvent>();
  auto offer = check_launcher_version(config, "2.0.9", tx);
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->sha256, doc->sha256);
  EXPECT_EQ((*offer)->url, (release.path() / "updater" / "Launcher.exe").string());

  // Another key does not accept the release.
  config.server.manifest_public_key = publish::public_key_hex(publish::generate_signing_key());
  auto refused = check_launcher_version(config, "2.0.9", tx);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
}

TEST(LauncherRelease, RepublishingReplacesTheBuild) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "a", apptest::fake_launcher_program("1.0", "first"));
  ASSERT_TRUE(publish_launcher({release.path(), build / "a", "1.0", ""}, signer_for(key)));
  const std::string second = apptest::fake_launcher_program("1.1", "second, longer build");
  write_file(build / "b", second);
  auto info = publish_launcher({release.path(), build / "b", "1.1", ""}, signer_for(key));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), second);
  EXPECT_EQ(parse_version_document(read_file(release / "updater/version.json"))->version, "1.1");
  EXPECT_FALSE(std::filesystem::exists(release / "updater/Launcher.exe.tmp"));
}

TEST(LauncherRelease, RefusesBadInput) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "launcher", apptest::fake_launcher_program("1.0"));
  const struct {
    std::string name;
    LauncherReleaseRequest request;
  } cases[] = {
      {"blank version", {release.path(), build / "launcher", "  ", ""}},
      {"missing executable", {release.path(), build / "nothing", "1.0", ""}},
      {"directory as executable", {release.path(), build.path(), "1.0", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(publish_launcher(c.request, signer_for(key))) << c.name;
  }
  auto failing_signer = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("no key"));
  };
  auto unsigned_release = publish_launcher({release.path(), build / "launcher", "1.0", ""}, failing_signer);
  ASSERT_FALSE(unsigned_release);
  EXPECT_FALSE(std::filesystem::exists(release / "updater/version.json")) << "no unsigned document is left behind";
}

// A version the launcher cannot order is never offered (or is offered for
// ever); a build published under a number other than its own is offered to
// itself at every start. Neither is published, and the release stays as it was.
TEST(LauncherRelease, RefusesVersionsTheLauncherCannotUse) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "good", apptest::fake_launcher_program("2.0.1"));
  ASSERT_TRUE(publish_launcher({release.path(), build / "good", "2.0.1", ""}, signer_for(key)));
  const std::string published = read_file(release / "updater/version.json");

  for (const std::string bad : {"1.0.19-hotfix", "v1.0.19", "1.0.19 beta", "1.0.12345678901234567890", "01.0.19",
                                "1.0.19.", "2.0"}) {
    SCOPED_TRACE(bad);
    // The build carries the same text, so only the form is at fault.
    write_file(build / "bad", apptest::fake_launcher_program(bad));
    auto refused = publish_launcher({release.path(), build / "bad", bad, ""}, signer_for(key));
    if (bad == "2.0") {
      EXPECT_TRUE(refused) << "a plain version is fine: " << refused.error();
      continue;
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), unorderable_version_text(bad));
  }
  EXPECT_EQ(unorderable_version_text("v1"),
            "версия 'v1' не годится: лаунчер сравнивает только числа через точку (от 1 до 8 частей, в каждой от 1 "
            "до 9 цифр без ведущих нулей, например 1.0.19)");

  const struct {
    std::string name, program, version, error;
  } mismatches[] = {
      {"labelled 2.0.2, built as 2.0.1", apptest::fake_launcher_program("2.0.1"), "2.0.2",
       "версия 2.0.2 (--version) не совпадает с версией, встроенной в " + (build / "bin").string() + ": 2.0.1"},
      {"no bundle in the file", "just some bytes", "2.0.2",
       "не удалось определить версию сборки " + (build / "bin").string() +
           ": в файле не найден встроенный набор проекта: это не сборка лаунчера"},
      {"two bundles", apptest::fake_launcher_program("2.0.1") + apptest::fake_launcher_program("2.0.2"), "2.0.2",
       "не удалось определить версию сборки " + (build / "bin").string() +
           ": в файле несколько встроенных наборов проекта с разными версиями (2.0.1, 2.0.2)"},
  };
  write_file(build / "good", apptest::fake_launcher_program("2.0.1"));
  ASSERT_TRUE(publish_launcher({release.path(), build / "good", "2.0.1", ""}, signer_for(key)));
  for (const auto& c : mismatches) {
    SCOPED_TRACE(c.name);
    write_file(build / "bin", c.program);
    auto refused = publish_launcher({release.path(), build / "bin", c.version, ""}, signer_for(key));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(read_file(release / "updater/version.json"), published);
    EXPECT_EQ(read_file(release / "updater/Launcher.exe"), apptest::fake_launcher_program("2.0.1"));
    EXPECT_FALSE(std::filesystem::exists(release / "updater/Launcher.exe.tmp"));
  }
}

}  // namespace
}  // namespace launcher
