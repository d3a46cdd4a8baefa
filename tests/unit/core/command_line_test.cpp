#include "core/command_line.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, WindowsSplitting) {
  const std::vector<std::pair<std::string, Args>> cases = {
      {"Launcher.exe", {"Launcher.exe"}},
      {"\"C:\\Program Files\\L\\Launcher.exe\" --preview p.toml", {"C:\\Program Files\\L\\Launcher.exe", "--preview", "p.toml"}},
      {"C:\\dir\\L.exe   a\t\tb  ", {"C:\\dir\\L.exe", "a", "b"}},
      {"L \"a b\" c", {"L", "a b", "c"}},
      {"L a\\\\b c\\", {"L", "a\\\\b", "c\\"}},             // backslashes without a quote are literal
      {"L a\\\"b", {"L", "a\"b"}},                         // 1 backslash + quote: literal quote
      {"L a\\\\\"b c\"", {"L", "a\\b c"}},                 // 2 backslashes + quote: one backslash, quoting on
      {"L a\\\\\\\"b", {"L", "a\\\"b"}},                   // 3 backslashes + quote
      {"L \"a\"\"b\" c", {"L", "a\"b", "c"}},              // "" inside quotes is a literal quote
      {"L \"\" x", {"L", "", "x"}},                        // an empty quoted argument
      {"L \"", {"L", ""}},                                 // an open quote at the end
      {"L \"unterminated arg", {"L", "unterminated arg"}},
      {"\"C:\\a\\\" b", {"C:\\a\\", "b"}},                 // no escapes in the program name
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

TEST(CommandLine, PreviewMode) {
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

}  // namespace
}  // namespace launcher
