#include <gtest/gtest.h>

#include <filesystem>

#include "app/self_update.h"

namespace launcher {
namespace {

UpdaterVersionInfo offer(std::string url, std::string base) {
  UpdaterVersionInfo info;
  info.version = "2.0";
  info.url = std::move(url);
  info.source_base_url = std::move(base);
  return info;
}

// The path the version check resolved in a local folder: absolute on this system.
#ifdef _WIN32
constexpr const char* kResolvedLocal = "C:\\srv\\release\\updater\\Launcher.exe";
#else
constexpr const char* kResolvedLocal = "/srv/release/updater/Launcher.exe";
#endif

TEST(SelfUpdateDownloadTarget, AbsoluteAddressesAndRelativeReferences) {
  const struct {
    std::string url;
    std::string base;
    std::string target;
  } cases[] = {
      // blank url: the default location under the base
      {"", "https://cdn.example/orvane", "https://cdn.example/orvane/updater/Launcher.exe"},
      {"  ", "https://cdn.example/orvane///", "https://cdn.example/orvane/updater/Launcher.exe"},
      // absolute addresses are used as they stand; the base is not consulted
      {"https://other.example/L.exe", "", "https://other.example/L.exe"},
      {" http://other.example/L.exe ", "not consulted", "http://other.example/L.exe"},
      {"file:///srv/builds/L.exe", "", "file:///srv/builds/L.exe"},
      {"C:\\Builds\\L.exe", "", "C:\\Builds\\L.exe"},
      {"\\\\host\\share\\L.exe", "", "\\\\host\\share\\L.exe"},
      // relative references: backslashes become "/" and leading "/" are dropped
      {"bin\\new\\Launcher.exe", "https://h.example/b", "https://h.example/b/bin/new/Launcher.exe"},
      {"/updater/L.exe", "https://h.example/b/", "https://h.example/b/updater/L.exe"},
      // an upper-case scheme is not a web address: it is a relative reference
      {"HTTP://x", "https://h.example/b", "https://h.example/b/HTTP://x"},
      // a local base folder
      {"", "/srv/release", "/srv/release/updater/Launcher.exe"},
      {"bin/L.exe", "/srv/release", "/srv/release/bin/L.exe"},
      // the path the version check resolved in a local folder is not joined again
      {kResolvedLocal, "/srv/release", kResolvedLocal},
      {kResolvedLocal, "release", kResolvedLocal},
      {"https://any.example/updater/L.exe", "/srv/release", "https://any.example/updater/L.exe"},
  };
  for (const auto& c : cases) {
    auto target = self_update_download_target(offer(c.url, c.base));
    ASSERT_TRUE(target) << "'" << c.url << "' on '" << c.base << "': " << target.error();
    // A path in a local folder is compared as a path: its separator is the system's own.
    if (c.target.starts_with("/") || c.target.starts_with("C:")) {
      EXPECT_EQ(std::filesystem::path(*target), std::filesystem::path(c.target))
          << "'" << c.url << "' on '" << c.base << "'";
    } else {
      EXPECT_EQ(*target, c.target) << "'" << c.url << "' on '" << c.base << "'";
    }
  }
}

TEST(SelfUpdateDownloadTarget, UnusableBaseOrReferenceFails) {
  const struct {
    std::string url;
    std::string base;
    std::string error_start;
  } cases[] = {
      {"", "", "источник обновлений не указан"},
      {"updater/L.exe", "  ", "источник обновлений не указан"},
      {"../outside.exe", "/srv/release", "Путь '../outside.exe'"},
      {"updater/../../x.exe", "/srv/release", "Путь '"},
  };
  for (const auto& c : cases) {
    auto target = self_update_download_target(offer(c.url, c.base));
    ASSERT_FALSE(target) << "'" << c.url << "' on '" << c.base << "' gave " << *target;
    EXPECT_TRUE(target.error().starts_with(c.error_start)) << target.error();
  }
}

TEST(SelfUpdateStagingPath, BesideTheExecutableElseInTheTemporaryFolder) {
  EXPECT_EQ(self_update_staging_path("/opt/orvane/launcher", "/tmp"), "/opt/orvane/launcher_update.download.exe");
  EXPECT_EQ(self_update_staging_path("launcher", "/var/tmp"), "/var/tmp/launcher_update_new.exe");
}

}  // namespace
}  // namespace launcher
