/*
 * Checks web view settings taken from environment variables: the developer tools switch, and the
 * data folder, which is created on request and returned as a path. The tests set their variables
 * through ScopedEnv objects before making the call.
 */
#include "gui/web_view_setup.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace launcher::gui {
namespace {

TEST(WebViewSetup, DeveloperToolsOnlyWithExactlyOne) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"1", true}, {"0", false}, {"", false}, {"true", false}, {" 1", false}, {"11", false}};
  for (const auto& [value, want] : cases) {
    test::ScopedEnv env("LAUNCHER_DEVTOOLS", value);
    EXPECT_EQ(developer_tools_enabled(), want) << value.value_or("(unset)");
  }
}

TEST(WebViewSetup, TheDataFolderIsMadeInTheLocalPerUserFolder) {
  test::TempDir dir;
  test::ScopedEnv local("LOCALAPPDATA", (dir.path() / "local" / "deeper").string());
  test::ScopedEnv roaming("APPDATA", (dir.path() / "roaming").string());
  const auto folder = prepare_web_view_data_folder();
  EXPECT_EQ(folder, dir.path() / "local" / "deeper" / "OrvaneLauncher" / "WebView2");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // APPDATA points to a path of its own, so a folder made there by mistake would show up here.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "roaming"));
}

TEST(WebViewSetup, AFolderThatCannotBeMadeIsStillNamed) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path());
  {
    std::FILE* f = std::fopen((dir.path() / "file").string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A regular file stands where a parent directory is needed, so creation fails, yet the call must
  // still return the full path.
  test::ScopedEnv local("LOCALAPPDATA", (dir.path() / "file").string());
  const auto folder = prepare_web_view_data_folder();
  EXPECT_EQ(folder, dir.path() / "file" / "OrvaneLauncher" / "WebView2");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace launcher::gui
