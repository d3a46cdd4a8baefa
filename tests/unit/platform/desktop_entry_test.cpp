/*
 * Checks the text of a Linux desktop entry: first the quoting of a single Exec argument, then
 * whole entries built from a DesktopShortcut, where the key file's own string escaping comes on
 * top of that quoting.
 */
#include "platform/linux/desktop_entry.h"

#include <gtest/gtest.h>

namespace launcher::platform {
namespace {

// A space, quote, dollar, backtick, backslash or percent sign brings double quotes, while Cyrillic
// stays bare. Percent is doubled because a single one starts a field code, and an empty argument
// must still appear as a pair of quotes.
TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/opt/realm/launcher", "/opt/realm/launcher"},
      {"/opt/My Realm/launcher", "\"/opt/My Realm/launcher\""},
      {"/opt/a\"b/l", "\"/opt/a\\\"b/l\""},
      {"/opt/$HOME/`x`/l", "\"/opt/\\$HOME/\\`x\\`/l\""},
      {"/opt/back\\slash/l", "\"/opt/back\\\\slash/l\""},
      {"/opt/100%/l", "\"/opt/100%%/l\""},
      {"/opt/100% done/l", "\"/opt/100%% done/l\""},
      {"/opt/Игра/l", "/opt/Игра/l"},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.in), c.out) << c.in;
}

TEST(DesktopEntry, WholeEntryWithTwoLevelsOfEscaping) {
  DesktopShortcut s;
  s.stem = "Realm Launcher";
  s.target = "/opt/My Realm/back\\slash/launcher";
  s.working_dir = "/opt/My Realm/back\\slash";
  s.icon = "/home/p/.local/share/OrvaneLauncher/launcher-icon.png";
  // One backslash in the target becomes two by quoting and four by string escaping in Exec; Path
  // takes only the second step and has two.
  EXPECT_EQ(desktop_entry_text(s),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Realm Launcher\n"
            "Exec=\"/opt/My Realm/back\\\\\\\\slash/launcher\"\n"
            "Path=/opt/My Realm/back\\\\slash\n"
            "Icon=/home/p/.local/share/OrvaneLauncher/launcher-icon.png\nTerminal=false\n");
}

TEST(DesktopEntry, LineBreaksInNamesCannotAddKeys) {
  DesktopShortcut s;
  s.stem = "evil\nExec=/bin/sh";
  s.target = "/opt/l";
  const std::string text = desktop_entry_text(s);
  // The line break must come out as a backslash and an n, which keeps the rest inside the Name
  // value.
  EXPECT_NE(text.find("Name=evil\\nExec=/bin/sh\n"), std::string::npos);
  EXPECT_EQ(text.find("\nExec=/bin/sh"), std::string::npos);
  EXPECT_NE(text.find("Icon=/opt/l\n"), std::string::npos);  // no icon file: the program's own
}

}  // namespace
}  // namespace launcher::platform
