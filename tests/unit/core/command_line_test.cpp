/*
 * Checks the text side of starting programs: splitting a command line into arguments, joining
 * arguments back, and reading the launcher's own options. Windows and Unix have separate splitters
 * and joiners, and the functions in platform pick between them at compile time. Joining is tested
 * mainly as the inverse of splitting, so a change of quoting on one side has to be matched on the
 * other. The option functions take a list without the program name.
 */
#include "core/command_line.h"
#include "platform/player_arguments.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Args = std::vector<std::string>;

// The first word follows simpler rules than the rest: a quote there just switches quoting on or
// off. So "Pro"gram" x" y reads Pro quoted, gram bare and a quoted space with x, which gives
// Program x, then y. In later arguments, backslashes before a quote count in pairs: three give one
// backslash and a literal quote.
TEST(CommandLine, WindowsSplitting) {
  const std::vector<std::pair<std::string, Args>> cases = {
      {"Launcher.exe", {"Launcher.exe"}},
      {"\"C:\\Program Files\\L\\Launcher.exe\" --preview p.toml",
       {"C:\\Program Files\\L\\Launcher.exe", "--preview", "p.toml"}},
      {"C:\\dir\\L.exe   a\t\tb  ", {"C:\\dir\\L.exe", "a", "b"}},
      {"L \"a b\" c", {"L", "a b", "c"}},
      {"L a\\\\b c\\", {"L", "a\\\\b", "c\\"}},  // backslashes without a quote are literal
      {"L a\\\"b", {"L", "a\"b"}},               // 1 backslash + quote: literal quote
      {"L a\\\\\"b c\"", {"L", "a\\b c"}},       // 2 backslashes + quote: one backslash, quoting on
      {"L a\\\\\\\"b", {"L", "a\\\"b"}},         // 3 backslashes + quote
      {"L \"a\"\"b\" c", {"L", "a\"b", "c"}},    // "" inside quotes is a literal quote
      {"L \"\" x", {"L", "", "x"}},              // an empty quoted argument
      {"L \"", {"L", ""}},                       // an open quote at the end
      {"L \"unterminated arg", {"L", "unterminated arg"}},
      {"\"C:\\a\\\" b", {"C:\\a\\", "b"}},  // no escapes in the program name
      {"L ab\"c d\"e", {"L", "abc de"}},
      {"\"Pro\"gram\" x\" y", {"Program x", "y"}},
      {"L --preview \"D:\\Превью\\p.toml\"", {"L", "--preview", "D:\\Превью\\p.toml"}},
      {"", {""}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(split_windows_command_line(line), want) << line;
}

// Joining and splitting again gives back exactly the arguments; the joined
// text is what another Windows program (and the shell) is started with.
TEST(CommandLine, WindowsJoiningRoundTrips) {
  // A quoted argument that ends in backslashes is the hard case, because the splitter halves
  // backslashes before a quote. Two at the end of an argument with a space must be written as
  // four, or the closing quote would be misread.
  const std::vector<Args> cases = {
      {"C:\\Program Files\\Game\\game.exe"},
      {"L", "plain", "two words", ""},
      {"L", "a\"b", "\"", "\"\""},
      {"L", "tail\\", "tail two\\\\", "\\\"", "mid\\\\\"dle"},
      {"L", "C:\\Игры\\Тёмный лес\\", "\\\\server\\share\\x y"},
      {"L", "\t", "a\tb", "--preview", "D:\\Превью Ω\\p.toml"},
  };
  for (const auto& args : cases) {
    const std::string line = join_windows_command_line(args);
    EXPECT_EQ(split_windows_command_line(line), args) << line;
  }
  EXPECT_EQ(join_windows_command_line({"C:\\L.exe", "a", "b c", "d\\"}), "\"C:\\L.exe\" a \"b c\" d\\");
}

TEST(CommandLine, UnixSplitting) {
  // Pieces that touch form one argument, whatever their quoting, so 'it''s' gives its. Inside
  // double quotes a backslash escapes a quote or a dollar sign but stays in the text before d. A
  // lone backslash at the end is dropped, and $HOME, ~ and * are left unexpanded.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"  \t ", {}},
      {"-windowed -fps 144", {"-windowed", "-fps", "144"}},
      {"  a\t\tb\nc  ", {"a", "b", "c"}},
      {"\"--realm=Velmora Nord\" x", {"--realm=Velmora Nord", "x"}},
      {"'it''s' 'a \"b\"'", {"its", "a \"b\""}},
      {"a\\ b c\\\\d", {"a b", "c\\d"}},
      {"\"a\\\"b\\$c\\d\"", {"a\"b$c\\d"}},
      {"\"\" ''", {"", ""}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"unclosed arg", {"unclosed arg"}},
      {"'unclosed", {"unclosed"}},
      {"tail\\", {"tail"}},
      {"$HOME ~ *", {"$HOME", "~", "*"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(split_unix_arguments(line), want) << line;
}

TEST(CommandLine, UnixJoiningRoundTrips) {
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/game/client", "-fps", "144"},
      {"/opt/game dir/client", "--realm=Velmora Nord", "", "it's", "a\"b\\c", "$HOME", "tab\there"},
  };
  for (const auto& args : cases) EXPECT_EQ(split_unix_arguments(join_unix_command_line(args)), args);
  // A single quote can't be escaped inside single quotes, so it's is written in three parts: 'it',
  // then \', then 's'.
  EXPECT_EQ(join_unix_command_line({"/opt/client", "-fps", "a b", "it's"}), "/opt/client -fps 'a b' 'it'\\''s'");
}

TEST(CommandLine, PlayerArgumentsFollowThePlatform) {
#ifdef _WIN32
  // Single quotes are ordinary characters there; 2n+1 backslashes before a quote give a literal one.
  EXPECT_EQ(platform::split_player_arguments(R"(-fps 144 "C:\Games\A B" 'x y' a\\\"b)"),
            (std::vector<std::string>{"-fps", "144", "C:\\Games\\A B", "'x", "y'", "a\\\"b"}));
#else
  EXPECT_EQ(platform::split_player_arguments(R"(-fps 144 "a b" 'x y')"),
            (std::vector<std::string>{"-fps", "144", "a b", "x y"}));
#endif
  // Blank text means no arguments here, whereas split_windows_command_line turns an empty line
  // into one empty program name.
  EXPECT_TRUE(platform::split_player_arguments("   ").empty());
}

TEST(CommandLine, TheLoggedCommandLineFollowsThePlatform) {
#ifdef _WIN32
  EXPECT_EQ(platform::command_line_text({"C:\\Games\\client.exe", "-fps", "a b", "say \"hi\""}),
            R"("C:\Games\client.exe" -fps "a b" "say \"hi\"")");
#else
  EXPECT_EQ(platform::command_line_text({"/opt/client", "-fps", "a b", "it's"}), R"(/opt/client -fps 'a b' 'it'\''s')");
#endif
}

TEST(CommandLine, PreviewMode) {
  // The option counts just as the first argument and in this exact spelling. Whatever follows the
  // file is ignored, and an empty file name is still returned, which keeps it distinct from a
  // missing one.
  const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
      {{"--preview", "p.toml"}, "p.toml"},
      {{"--preview", "p.toml", "extra"}, "p.toml"},
      {{"--preview", ""}, ""},
      {{"--preview"}, std::nullopt},
      {{"x", "--preview", "p.toml"}, std::nullopt},
      {{"--PREVIEW", "p.toml"}, std::nullopt},
      {{"-preview", "p.toml"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(preview_file_argument(args), want);
}

TEST(CommandLine, InfoRequestOnlyAsTheSoleArgument) {
  const std::vector<std::pair<Args, InfoRequest>> cases = {
      {{"--version"}, InfoRequest::Version},
      {{"--help"}, InfoRequest::Help},
      {{"-h"}, InfoRequest::Help},
      {{}, InfoRequest::None},
      {{"--preview", "--version"}, InfoRequest::None},  // a preview file of that name
      {{"--version", "--help"}, InfoRequest::None},
      {{"-version"}, InfoRequest::None},
      {{"--Version"}, InfoRequest::None},
      {{"--help="}, InfoRequest::None},
      {{"-V"}, InfoRequest::None},
  };
  for (const auto& [args, want] : cases) {
    // args[0] doesn't exist for the empty list, so that case gets a label of its own.
    EXPECT_EQ(info_request(args), want) << (args.empty() ? std::string("(none)") : args[0]);
  }
}

TEST(CommandLine, VersionAndHelpTexts) {
  EXPECT_EQ(version_text("Orvane Realm", "1.0.19"), "Orvane Realm launcher 1.0.19\n");
  const std::string help = help_text("realm-launcher", "Orvane Realm");
  EXPECT_TRUE(help.starts_with("Usage: realm-launcher [--preview FILE]\n")) << help;
  EXPECT_NE(help.find("Orvane Realm"), std::string::npos) << help;
  for (const char* option : {"--preview FILE", "--version", "-h, --help"}) {
    // The newline and two spaces in the search require the option to open its own indented line; a
    // mention in the usage line doesn't count.
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with("\n"));
  // An empty program name is replaced by launcher.
  EXPECT_TRUE(help_text("", "X").starts_with("Usage: launcher "));
}

}  // namespace
}  // namespace launcher
