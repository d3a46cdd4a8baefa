/*
 * Publishes a launcher build into a temp folder and checks the result from the consumer's side. A
 * release is the executable, a version document and its signature, and the first test feeds all of
 * it to the version check with the matching public key. The remaining tests publish twice into one
 * folder and provoke refusals, looking at which files are there afterwards.
 */
#include "app/launcher_release.h"

#include <gtest/gtest.h>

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
  // The lambda holds a reference to the key, not a copy, so the key must outlive the signer. The
  // tests keep it in a local variable that lasts longer than the publish call.
  return [&key](std::string_view bytes) -> std::expected<std::string, std::string> {
    return publish::sign_base64(key, bytes);
  };
}

// What is published is what the version check of a launcher with the same key offers.
TEST(LauncherRelease, PublishedBuildIsOfferedBySignedCheck) {
  TempDir build, release;
  write_file(build / "launcher", "launcher build 2.1.0");
  const auto key = publish::generate_signing_key();
  // The version is padded with blanks on purpose: the document read back below must hold the
  // trimmed "2.1.0".
  auto info = publish_launcher({release.path(), build / "launcher", " 2.1.0 ", "Что нового"}, signer_for(key));
  ASSERT_TRUE(info) << info.error();

  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), "launcher build 2.1.0");
  auto doc = parse_version_document(read_file(release / "updater/version.json"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->version, "2.1.0");
  EXPECT_EQ(doc->url, "updater/Launcher.exe");
  // The digest is taken from the source file, so it also proves that the published copy is
  // described by the right hash.
  EXPECT_EQ(doc->sha256, *patcher::hash_file_sha256(build / "launcher"));
  EXPECT_EQ(doc->changelog, "Что нового");

  Config config;
  // A plain folder path serves as the update source here, so no server is needed.
  config.server.update_server_url = release.path().string();
  config.server.manifest_public_key = publish::public_key_hex(key);
  auto [tx, rx] = make_channel<HostEvent>();
  auto offer = check_launcher_version(config, "2.0.9", tx);
  // The result has two layers: the outer one fails on an error, the inner one is empty when there
  // is nothing to offer. 2.1.0 is newer than 2.0.9, so both must be filled.
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->sha256, doc->sha256);
  EXPECT_EQ((*offer)->url, (release.path() / "updater" / "Launcher.exe").string());

  // Another key does not accept the release.
  config.server.manifest_public_key = publish::public_key_hex(publish::generate_signing_key());
  auto refused = check_launcher_version(config, "2.0.9", tx);
  // A signature that does not match gives a successful check without an offer, not an error.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
}

TEST(LauncherRelease, RepublishingReplacesTheBuild) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "a", "first");
  ASSERT_TRUE(publish_launcher({release.path(), build / "a", "1.0", ""}, signer_for(key)));
  write_file(build / "b", "second, longer build");
  auto info = publish_launcher({release.path(), build / "b", "1.1", ""}, signer_for(key));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(read_file(release / "updater/Launcher.exe"), "second, longer build");
  EXPECT_EQ(parse_version_document(read_file(release / "updater/version.json"))->version, "1.1");
  // A leftover temporary file next to the executable would mean that the replacement was not
  // completed.
  EXPECT_FALSE(std::filesystem::exists(release / "updater/Launcher.exe.tmp"));
}

TEST(LauncherRelease, RefusesBadInput) {
  TempDir build, release;
  const auto key = publish::generate_signing_key();
  write_file(build / "launcher", "x");
  // Each case spoils a single field of an otherwise valid request, so a refusal can be traced to
  // that field.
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
  // The request itself is valid, so the signer's error is what makes this publish fail.
  auto failing_signer = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("no key"));
  };
  auto unsigned_release = publish_launcher({release.path(), build / "launcher", "1.0", ""}, failing_signer);
  ASSERT_FALSE(unsigned_release);
  EXPECT_FALSE(std::filesystem::exists(release / "updater/version.json")) << "no unsigned document is left behind";
}

}  // namespace
}  // namespace launcher
