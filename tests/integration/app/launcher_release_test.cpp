/*
 * Publishes launcher builds into a temporary release folder and reads them back the way an
 * installed launcher would. Publishing copies the program under "updater" and writes a version
 * document, signed through a callback; the version check is then given the same folder as its
 * server and the matching public key. The tests follow that path for one and for two platforms,
 * and then try input that must be refused: wrong platform, bad version text, failed signing. After
 * a refusal they look at the release folder as well as the error, because installed launchers read
 * from it.
 */
#include "publish/launcher_release.h"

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
using publish::DocumentSigner;
using publish::LauncherReleaseRequest;
using publish::publish_launcher;
using publish::unorderable_version_text;

// The signer keeps a reference to the key, so the key must outlive it. The tests hold theirs in a
// local variable for the whole test.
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
  // The version is passed with blanks around it; the document must hold the trimmed "2.1.0", which
  // also has to match the version inside the program.
  auto info = publish_launcher({release.path(), build / "launcher", " 2.1.0 ", "Что нового"}, signer_for(key));
  ASSERT_TRUE(info) << info.error();

  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), program);
  auto doc = parse_version_document(read_file(release / "updater/version.json"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->version, "2.1.0");
  EXPECT_EQ(doc->url, "updater/Launcher.exe");
  // Hashes the source build, not the published copy, so the document is tied to the file that was
  // handed in.
  EXPECT_EQ(doc->sha256, *patcher::hash_file_sha256(build / "launcher"));
  EXPECT_EQ(doc->changelog, "Что нового");

  Config config;
  config.server.update_server_url = release.path().string();
  config.server.manifest_public_key = publish::public_key_hex(key);
  auto [tx, rx] = make_channel<HostEvent>();
  // The platform is named, so this test checks the Windows documents on whatever system it runs.
  const VersionCheckOptions windows{.documents = update_documents(LauncherPlatform::Windows)};
  auto offer = check_launcher_version(config, "2.0.9", tx, windows);
  // Two levels: the outer value says that the check itself went through, the inner one that there
  // is something to offer. 2.1.0 is newer than 2.0.9, so both must be set.
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->sha256, doc->sha256);
  // The document holds the relative "updater/Launcher.exe"; the offer joins it to the release
  // folder.
  EXPECT_EQ((*offer)->url, (release.path() / "updater" / "Launcher.exe").string());

  // Another key does not accept the release.
  config.server.manifest_public_key = publish::public_key_hex(publish::generate_signing_key());
  auto refused = check_launcher_version(config, "2.0.9", tx, windows);
  // With a key that does not match, the check still completes, but it offers nothing.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
}

// A Windows and a Linux build published into one release: each program's
// check finds its own build there, and the program built for this platform
// asks for its own documents without being told.
TEST(LauncherRelease, BothPlatformsShareOneReleaseAndEachSeesItsOwn) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  // The first bytes tell the platform: "MZ" for Windows, 0x7F and "ELF" for Linux. The Linux
  // header is split into two literals because "E" is a hexadecimal digit and would otherwise be
  // read as part of the escape.
  const struct {
    LauncherPlatform platform;
    std::string program, version, exe_path;
  } builds[] = {
      {LauncherPlatform::Windows, apptest::fake_launcher_program("3.1.0", "windows build", "MZ\x90"), "3.1.0",
       "updater/Launcher.exe"},
      {LauncherPlatform::Linux,
       apptest::fake_launcher_program("3.2.0", "linux build",
                                      "\x7f"
                                      "ELF"),
       "3.2.0", "updater/linux/launcher"},
  };
  // Published one after the other, in both orders: neither replaces the other.
  for (const bool linux_first : {false, true}) {
    SCOPED_TRACE(linux_first ? "linux first" : "windows first");
    // The second order starts with an empty release again; otherwise the files of the first round
    // would hide a build that was replaced or not written.
    std::filesystem::remove_all(release.path() / "updater");
    for (int i = 0; i < 2; ++i) {
      // With linux_first the index runs 1, 0 instead of 0, 1. Only the first build of a round is
      // published with its platform named, so over both rounds each platform is named once and
      // detected once.
      const auto& b = builds[linux_first ? 1 - i : i];
      const auto exe = build / std::string(launcher_platform_name(b.platform));
      write_file(exe, b.program);
      // The platform named, and left to the executable's header.
      auto info = publish_launcher(
          {release.path(), exe, b.version, "", i == 0 ? std::optional(b.platform) : std::nullopt}, signer_for(key));
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(info->url, b.exe_path);
    }
    Config config;
    config.server.update_server_url = release.path().string();
    config.server.manifest_public_key = publish::public_key_hex(key);
    for (const auto& b : builds) {
      SCOPED_TRACE(std::string(launcher_platform_name(b.platform)));
      EXPECT_EQ(read_file(release / b.exe_path), b.program);
      auto [tx, rx] = make_channel<HostEvent>();
      // 3.0.0 is older than both builds, so each check has an offer, and the different versions
      // show which build it came from.
      auto offer = check_launcher_version(config, "3.0.0", tx, {.documents = update_documents(b.platform)});
      ASSERT_TRUE(offer && offer->has_value());
      EXPECT_EQ((*offer)->version, b.version);
      EXPECT_EQ((*offer)->sha256, *patcher::hash_file_sha256(release / b.exe_path));
      // The document uses forward slashes; make_preferred turns them into the system's own
      // separators, as the offer does.
      EXPECT_EQ((*offer)->url, (release.path() / std::filesystem::path(b.exe_path)).make_preferred().string());
      if (b.platform == kOwnLauncherPlatform) {
        // No options are passed: the defaults must lead to the same build as naming the own
        // platform did.
        auto own = check_launcher_version(config, "3.0.0", tx);
        ASSERT_TRUE(own && own->has_value());
        EXPECT_EQ((*own)->version, b.version);
      }
    }
  }
}

// A build is published only for the platform it is made for.
TEST(LauncherRelease, RefusesABuildForTheOtherPlatform) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "linux", apptest::fake_launcher_program("1.0", "linux",
                                                             "\x7f"
                                                             "ELF"));
  write_file(build / "windows", apptest::fake_launcher_program("1.0", "windows", "MZ"));
  const struct {
    std::string exe;
    LauncherPlatform asked;
    std::string built_for, asked_name;
  } cases[] = {{"linux", LauncherPlatform::Windows, "linux", "windows"},
               {"windows", LauncherPlatform::Linux, "windows", "linux"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    // The version matches the program in both cases, so the platform is the only reason left to
    // refuse.
    auto refused = publish_launcher({release.path(), build / c.exe, "1.0", "", c.asked}, signer_for(key));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "сборка " + (build / c.exe).string() + " предназначена для " + c.built_for +
                                   ", а не для " + c.asked_name + " (--platform)");
  }
  // Both refusals went into the same release, so one look after the loop covers them: no document
  // and no half-finished copy for either platform.
  EXPECT_FALSE(std::filesystem::exists(release / "updater/version.json"));
  EXPECT_FALSE(std::filesystem::exists(release / "updater/linux/version.json"));
  EXPECT_FALSE(std::filesystem::exists(release / "updater/Launcher.exe.tmp"));
  EXPECT_FALSE(std::filesystem::exists(release / "updater/linux/launcher.tmp"));
}

TEST(LauncherRelease, RepublishingReplacesTheBuild) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "a", apptest::fake_launcher_program("1.0", "first"));
  ASSERT_TRUE(publish_launcher({release.path(), build / "a", "1.0", ""}, signer_for(key)));
  // The second build differs in content and length, so leftovers of the first would show in the
  // comparison below.
  const std::string second = apptest::fake_launcher_program("1.1", "second, longer build");
  write_file(build / "b", second);
  auto info = publish_launcher({release.path(), build / "b", "1.1", ""}, signer_for(key));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), second);
  EXPECT_EQ(parse_version_document(read_file(release / "updater/version.json"))->version, "1.1");
  // The ".tmp" name must not remain beside the program once publishing is done.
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
  // Only the refusal is checked here, not its text.
  for (const auto& c : cases) { EXPECT_FALSE(publish_launcher(c.request, signer_for(key))) << c.name; }
  auto failing_signer = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("no key"));
  };
  // The build and its version agree, so the signer's error is the only thing that can stop this
  // release.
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
  // Kept as text to compare with later: a refused build must leave the document unchanged byte for
  // byte.
  const std::string published = read_file(release / "updater/version.json");

  // Each text breaks one part of the form: a suffix, a leading letter, a blank inside, a part of
  // 20 digits where nine are allowed, a leading zero, a dot at the end. The last one, "2.0", is
  // valid and shows that two parts are enough.
  for (const std::string bad :
       {"1.0.19-hotfix", "v1.0.19", "1.0.19 beta", "1.0.12345678901234567890", "01.0.19", "1.0.19.", "2.0"}) {
    SCOPED_TRACE(bad);
    // The build carries the same text, so only the form is at fault.
    write_file(build / "bad", apptest::fake_launcher_program(bad));
    auto refused = publish_launcher({release.path(), build / "bad", bad, ""}, signer_for(key));
    // This build is really published and takes the place of 2.0.1 in the release, so the release
    // has to be set up again before the next table.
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

  // In the last row the second bundle does carry the requested 2.0.2, and the build is still
  // refused: one match is not enough when the file holds two different versions.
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
  // Puts 2.0.1 back after "2.0" replaced it. The comparison with the saved document works only
  // because the same program, version and key give the same signed text again.
  ASSERT_TRUE(publish_launcher({release.path(), build / "good", "2.0.1", ""}, signer_for(key)));
  for (const auto& c : mismatches) {
    SCOPED_TRACE(c.name);
    // Each row writes to the same "bin" path, which is the one the expected errors name.
    write_file(build / "bin", c.program);
    auto refused = publish_launcher({release.path(), build / "bin", c.version, ""}, signer_for(key));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    // The document and the program are compared separately, since a release with only one of them
    // replaced would no longer match its own hash.
    EXPECT_EQ(read_file(release / "updater/version.json"), published);
    EXPECT_EQ(read_file(release / "updater/Launcher.exe"), apptest::fake_launcher_program("2.0.1"));
    EXPECT_FALSE(std::filesystem::exists(release / "updater/Launcher.exe.tmp"));
  }
}

}  // namespace
}  // namespace launcher
