// The desktop entry as GLib reads and starts it (as GNOME's desktop and file
// manager do): a program in a folder of any name starts, in its own folder,
// under the entry's name.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

using test::slurp;

TEST(DesktopEntryGlib, AProgramInAFolderOfAnyNameStartsInThatFolder) {
  // Each name holds something an entry must escape: percent signs start field codes in Exec,
  // quotes, dollars, backticks and backslashes are special inside its quoted arguments, a raw
  // newline would end the line, and leading blanks of a value are dropped when read.
  const struct {
    const char* folder;
    const char* stem;
  } cases[] = {
      {"plain", "Realm"},
      {"My Realm", "Realm Launcher"},
      {"100%", "Realm 100%"},
      {"a%fb %u %%", "Realm"},
      {"50% \"off\"", "Realm"},
      {"$HOME `id` \\back\\slash", "Realm"},
      {"it's ~ #1; (a|b) & <c> * ?", "Realm"},
      {"tab\tand\nline", "Realm"},
      {"Игра=1", "Игра"},
      {"plain", "  Realm with leading blanks"},
  };
  for (const auto& c : cases) {
    test::TempDir t;
    const auto dir = t.path() / "games" / c.folder;
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(t.path() / "Desktop");
    const auto marker = t.path() / "ran.txt";
    const auto program = dir / "launcher";
    // The script records the path it was started by, then its physical working folder. The marker
    // lies outside the oddly named folder, which keeps the shell quoting simple. The temporary
    // stream closes with this statement, so the script is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" >'" << marker.string() << "'\npwd -P >>'"
                           << marker.string() << "'\n";
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    DesktopShortcut s;
    s.stem = c.stem;
    s.target = program;
    s.working_dir = dir;
    s.icon = dir / "icon.png";
    const auto made = create_desktop_shortcut(t.path() / "Desktop", s);
    ASSERT_TRUE(made) << c.folder << ": " << made.error();
    const auto entry = desktop_shortcut_path(t.path() / "Desktop", c.stem);

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << c.folder << ": GLib does not take the entry:\n" << slurp(entry);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), c.stem);
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    // Copies the message before the error is freed. Both objects are released ahead of the
    // assertion, which leaves the test on failure.
    const std::string why = error ? error->message : "";
    g_clear_error(&error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << c.folder << ": " << why;

    const std::string want = program.string() + "\n" + dir.string() + "\n";
    // Launching does not wait for the program, so this polls for up to 1000 × 10 ms, about ten
    // seconds. It compares the whole text because the marker may hold just the first line for a
    // moment.
    for (int i = 0; i < 1000 && slurp(marker) != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(marker), want) << c.folder << "\n" << slurp(entry);
  }
}

}  // namespace
}  // namespace launcher::platform
