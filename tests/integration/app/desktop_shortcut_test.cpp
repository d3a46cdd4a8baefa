/*
 * Checks how a desktop shortcut gets its name and how its entry file is written, with temporary
 * folders in place of the user's own. The name comes from the project, or from the executable's
 * stem when the project leaves nothing usable, and it becomes both the file name and the displayed
 * name. The tests read the entry and its icon back from disk, and the permission check uses stat,
 * so they suit a Linux desktop.
 */
#include "app/desktop_shortcut.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace launcher::app {
namespace {

using test::slurp;

// Only the last extension is dropped, so "my.launcher.bin" gives "my.launcher". A path without a
// file name, or a name that is not valid UTF-8, gives "Launcher".
TEST(DesktopShortcut, StemOfTheExecutable) {
  EXPECT_EQ(shortcut_stem("/opt/realm/Game.exe"), "Game");
  EXPECT_EQ(shortcut_stem("/opt/realm/launcher"), "launcher");
  EXPECT_EQ(shortcut_stem("/opt/realm/my.launcher.bin"), "my.launcher");
  EXPECT_EQ(shortcut_stem("/opt/realm/"), "Launcher");
  EXPECT_EQ(shortcut_stem("/opt/realm/\xff\xfe.exe"), "Launcher");
}

// Forbidden characters are removed, not replaced, so "Reborn / EU" keeps both blanks around the
// slash. In " ./ " the slash goes first, then trimming takes the blanks and the dot, and the empty
// rest falls back to the stem.
TEST(DesktopShortcut, NamedAfterTheProject) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Orvane Realm", "Orvane Realm"},
      {"Эльдория Онлайн", "Эльдория Онлайн"},
      {"Realm: Reborn / EU", "Realm Reborn  EU"},  // characters no file name holds
      {"A*B?C\"D<E>F|G\\H", "ABCDEFGH"},
      {"  Realm v2...  ", "Realm v2"},   // leading blanks, trailing blanks and dots
      {"Tab\tand\nline", "Tabandline"},  // control characters
      {"", "realm-launcher"},            // nothing usable: the executable's stem
      {" ./ ", "realm-launcher"},
      {"Bad\xff"
       "UTF-8",
       "realm-launcher"},
  };
  for (const auto& [project, want] : cases) {
    EXPECT_EQ(shortcut_name(project, "/opt/realm/realm-launcher"), want) << project;
  }
  EXPECT_EQ(shortcut_name("", "/opt/realm/"), "Launcher");
}

// Width and height of a PNG image from its header; {0, 0} when it is none.
std::pair<unsigned, unsigned> png_size(const std::string& data) {
  // The signature takes 8 bytes, and the length and type of the first chunk another 8. Width and
  // height follow at 16 and 20, four bytes each, hence the minimum of 24.
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    // The cast keeps bytes above 0x7f from being sign-extended, which would spoil the higher bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(DesktopShortcut, MadeOnceWithTheSquareIconAndNeverChanged) {
  test::TempDir t;
  // The icon is written below this folder, so it has to be redirected before the call.
  test::ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  const auto desktop = t.path() / "Desktop";
  std::filesystem::create_directories(desktop);
  const auto exe = t.path() / "opt" / "realm-launcher";

  ASSERT_TRUE(ensure_desktop_shortcut("Realm Launcher", exe, desktop));
  EXPECT_FALSE(std::filesystem::exists(desktop / "realm-launcher.desktop"));
  const auto entry = desktop / "Realm Launcher.desktop";
  const std::string text = slurp(entry);
  EXPECT_NE(text.find("\nName=Realm Launcher\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=" + exe.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos) << text;
  const auto icon = t.path() / "local" / "OrvaneLauncher" / "launcher-icon.png";
  EXPECT_NE(text.find("Icon=" + icon.string() + "\n"), std::string::npos) << text;
  const auto [w, h] = png_size(slurp(icon));
  EXPECT_GT(w, 0u);
  EXPECT_EQ(w, h) << "the icon is not square";
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0755 includes the execute bits.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An existing entry, whatever it points to, stays as it is.
  ASSERT_TRUE(platform::write_file_atomic(entry, "[Desktop Entry]\nExec=/somewhere/else\n"));
  // Finding an entry already there counts as success, not as an error.
  ASSERT_TRUE(ensure_desktop_shortcut("Realm Launcher", exe, desktop));
  EXPECT_EQ(slurp(entry), "[Desktop Entry]\nExec=/somewhere/else\n");
}

TEST(DesktopShortcut, NoDesktopFolderIsAnErrorAndCreatesNothing) {
  test::TempDir t;
  test::ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  auto r = ensure_desktop_shortcut("Realm", t.path() / "launcher", t.path() / "NoDesktop");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  // The folder must not be created as a side effect of the failed attempt.
  EXPECT_FALSE(std::filesystem::exists(t.path() / "NoDesktop"));
}

}  // namespace
}  // namespace launcher::app
