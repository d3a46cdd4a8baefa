/*
 * Runs the shortcut code against throwaway folders and reads back what it leaves on disk. The stem
 * cases fix the name an entry is given, and the creation test then relies on that name to find the
 * file. Creation is followed by a second call on the same desktop, so the order of the steps in
 * that test matters.
 */
#include "app/desktop_shortcut.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace launcher::app {
namespace {

using test::slurp;

TEST(DesktopShortcut, StemOfTheExecutable) {
  EXPECT_EQ(shortcut_stem("/opt/realm/Game.exe"), "Game");
  EXPECT_EQ(shortcut_stem("/opt/realm/launcher"), "launcher");
  // Just the last extension goes, so my.launcher.bin keeps its inner dot. A path ending in a slash
  // has no file name and falls back to "Launcher".
  EXPECT_EQ(shortcut_stem("/opt/realm/my.launcher.bin"), "my.launcher");
  EXPECT_EQ(shortcut_stem("/opt/realm/"), "Launcher");
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this stem is replaced by the fallback name
  // as well.
  EXPECT_EQ(shortcut_stem("/opt/realm/\xff\xfe.exe"), "Launcher");
}

TEST(DesktopShortcut, MadeOnceWithIconAndNeverChanged) {
  test::TempDir t;
  // The icon is written below LOCALAPPDATA, so pointing it into the temp folder keeps the test out
  // of the real user's data.
  test::ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  const auto desktop = t.path() / "Desktop";
  std::filesystem::create_directories(desktop);
  const auto exe = t.path() / "opt" / "Realm Launcher";

  ASSERT_TRUE(ensure_desktop_shortcut(exe, desktop));
  const auto entry = desktop / "Realm Launcher.desktop";
  const std::string text = slurp(entry);
  EXPECT_NE(text.find("Exec=\"" + exe.string() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos) << text;
  const auto icon = t.path() / "local" / "OrvaneLauncher" / "launcher-icon.png";
  EXPECT_NE(text.find("Icon=" + icon.string() + "\n"), std::string::npos) << text;
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(slurp(icon).substr(1, 3), "PNG");
  struct stat st{};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  // The mask drops the file type bits that stat puts into the same field.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An existing entry, whatever it points to, stays as it is.
  ASSERT_TRUE(write_file_atomic(entry, "[Desktop Entry]\nExec=/somewhere/else\n"));
  ASSERT_TRUE(ensure_desktop_shortcut(exe, desktop));
  EXPECT_EQ(slurp(entry), "[Desktop Entry]\nExec=/somewhere/else\n");
}

TEST(DesktopShortcut, NoDesktopFolderIsAnErrorAndCreatesNothing) {
  test::TempDir t;
  test::ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  auto r = ensure_desktop_shortcut(t.path() / "launcher", t.path() / "NoDesktop");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(t.path() / "NoDesktop"));
}

}  // namespace
}  // namespace launcher::app
