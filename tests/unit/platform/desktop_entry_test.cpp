/*
 * Checks the text of a Linux .desktop shortcut, from single values up to the whole entry. Escaping
 * has two layers: a program path is first quoted as an Exec argument, and the result is then
 * escaped again as a string value, as are the other fields. The early tests check each layer
 * alone, and the whole-entry test shows them combined. The functions are given strings and return
 * strings, so no shortcut is written to disk.
 */
#include "platform/linux/desktop_entry.h"

#include <gtest/gtest.h>

namespace launcher::platform {
namespace {

// Input and expected output, shared by the tables of the tests that turn one string into another.
struct InOut {
  const char* in;
  const char* out;
};

// Quotes appear only where a character calls for them; Cyrillic letters do not. Inside them the
// quote, dollar, backtick and backslash get a backslash, while '%' is doubled because a single one
// starts a field code. An empty argument becomes a pair of quotes, or it would vanish from the
// line.
TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  const InOut cases[] = {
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

// A '%' cannot appear in the first word at all (GLib looks that program up
// with "%%" still in its name): such a program is started by /bin/sh.
TEST(DesktopEntry, ExecLineStartsTheProgramDirectlyOrThroughTheShellForAPercentSign) {
  // The shell's script is just `exec "$0"`, and the path follows as a separate argument that
  // becomes $0. The path is thus never read as shell code, even with quotes or a dollar in it.
  const InOut cases[] = {
      {"/opt/realm/launcher", "/opt/realm/launcher"},
      {"/opt/My Realm/launcher", "\"/opt/My Realm/launcher\""},
      {"/opt/100%/l", "/bin/sh -c \"exec \\\"\\$0\\\"\" \"/opt/100%%/l\""},
      {"/opt/50% \"off\"/$x/l", "/bin/sh -c \"exec \\\"\\$0\\\"\" \"/opt/50%% \\\"off\\\"/\\$x/l\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_line(c.in), c.out) << c.in;
}

// Only blanks at the start become \s; the one at the end of "  Realm Launcher " stays. '%' is left
// alone here, as doubling it belongs to the Exec layer.
TEST(DesktopEntry, StringValuesKeepLeadingBlanksAndCannotBreakTheLine) {
  const InOut cases[] = {
      {"Realm", "Realm"},
      {"  Realm Launcher ", "\\s\\sRealm Launcher "},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"back\\slash", "back\\\\slash"},
      {" \tx", "\\s\\tx"},
      {"100%", "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_string_value(c.in), c.out) << c.in;
}

TEST(DesktopEntry, TextThatIsNotUtf8IsRefused) {
  DesktopShortcut ok;
  ok.stem = "Realm";
  ok.target = "/opt/realm/launcher";
  ok.working_dir = "/opt/realm";
  ok.icon = "/opt/realm/icon.png";
  // The unbroken shortcut must succeed first, so that each refusal below is due to the one field
  // that was spoiled.
  ASSERT_TRUE(desktop_entry_text(ok));
  // The byte 0xff occurs nowhere in UTF-8. The literals are split after it because a hex escape
  // takes in the hex digits that follow, and the 'a' of "alm" is one.
  const struct {
    const char* key;
    DesktopShortcut s;
  } cases[] = {
      {"Name",
       {"Re\xff"
        "alm",
        ok.target, ok.working_dir, ok.icon}},
      {"Exec",
       {ok.stem,
        "/opt/re\xff"
        "alm/launcher",
        ok.working_dir, ok.icon}},
      {"Path",
       {ok.stem, ok.target,
        "/opt/re\xff"
        "alm",
        ok.icon}},
      {"Icon",
       {ok.stem, ok.target, ok.working_dir,
        "/opt/re\xff"
        "alm/icon.png"}},
  };
  for (const auto& c : cases) {
    const auto text = desktop_entry_text(c.s);
    ASSERT_FALSE(text) << c.key;
    EXPECT_EQ(text.error(), std::string("значение ") + c.key + " не в кодировке UTF-8");
  }
}

TEST(DesktopEntry, WholeEntryWithTwoLevelsOfEscaping) {
  DesktopShortcut s;
  s.stem = "Realm Launcher";
  // The one backslash here becomes two when the Exec argument is quoted and four when that is
  // escaped as a value. Path gets only the second step and ends up with two.
  s.target = "/opt/My Realm/back\\slash/launcher";
  s.working_dir = "/opt/My Realm/back\\slash";
  s.icon = "/home/p/.local/share/OrvaneLauncher/launcher-icon.png";
  EXPECT_EQ(desktop_entry_text(s).value_or(""),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Realm Launcher\n"
            "Exec=\"/opt/My Realm/back\\\\\\\\slash/launcher\"\n"
            "Path=/opt/My Realm/back\\\\slash\n"
            "Icon=/home/p/.local/share/OrvaneLauncher/launcher-icon.png\nTerminal=false\n");
}

TEST(DesktopEntry, LineBreaksInNamesCannotAddKeys) {
  DesktopShortcut s;
  s.stem = "evil\nExec=/bin/sh";
  s.target = "/opt/l";
  const std::string text = desktop_entry_text(s).value_or("");
  EXPECT_NE(text.find("Name=evil\\nExec=/bin/sh\n"), std::string::npos);
  // The Name line still holds the words "Exec=/bin/sh", but after a written-out \n. Searching with
  // a real line feed in front shows that they do not start a line of their own.
  EXPECT_EQ(text.find("\nExec=/bin/sh"), std::string::npos);
  EXPECT_NE(text.find("Icon=/opt/l\n"), std::string::npos);  // no icon file: the program's own
}

}  // namespace
}  // namespace launcher::platform
