#include "gui/window_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace launcher::gui {
namespace {

// Width and height are raised separately: 399x301 becomes 400x301.
TEST(WindowPosition, InnerSizeHasAMinimum) {
  const std::vector<std::pair<WindowSize, WindowSize>> cases = {
      {{300, 200}, {400, 300}}, {{1200, 750}, {1200, 750}}, {{399, 301}, {400, 301}}, {{0, 0}, {400, 300}}};
  for (const auto& [configured, want] : cases) {
    LauncherBundle b;
    b.window_width = static_cast<std::uint32_t>(configured.width);
    b.window_height = static_cast<std::uint32_t>(configured.height);
    EXPECT_EQ(window_inner_size(b), want) << configured.width << "x" << configured.height;
  }
}

TEST(WindowPosition, MoreThan80PixelsInEachDirection) {
  const ScreenRect main{0, 0, 1920, 1080}, left{-1280, 100, 1280, 1024};
  const WindowSize win{800, 600};
  struct Case {
    ScreenPoint pos;
    ScreenRect monitor;
    bool want;
  };
  const std::vector<Case> cases = {
      {{560, 240}, main, true},     {{-720, 240}, main, false},  // exactly 80 pixels left on the monitor
      {{-719, 240}, main, true},    {{1840, 240}, main, false},
      {{1839, 240}, main, true},    {{560, -520}, main, false},
      {{560, -519}, main, true},    {{560, 1000}, main, false},
      {{560, 999}, main, true},     {{-1000, 500}, left, true},
      {{-1000, 1044}, left, false}, {{std::numeric_limits<std::int32_t>::max(), 0}, main, false},
  };
  for (const auto& c : cases) EXPECT_EQ(overlaps_enough(c.pos, win, c.monitor), c.want) << c.pos.x << "," << c.pos.y;
}

TEST(WindowPosition, CentringTruncatesTowardZero) {
  const std::vector<std::tuple<ScreenRect, WindowSize, ScreenPoint>> cases = {
      {{0, 0, 1920, 1080}, {800, 600}, {560, 240}},        {{0, 0, 1921, 1081}, {800, 600}, {560, 240}},
      {{0, 0, 1000, 700}, {1201, 901}, {-100, -100}},  // -201 / 2 is -100, not -101
      {{-1280, -3, 1280, 1024}, {801, 600}, {-1041, 209}}, {{-1280, 0, 1280, 1024}, {1281, 1025}, {-1280, 0}},
  };
  for (const auto& [monitor, size, want] : cases) EXPECT_EQ(centred_on(monitor, size), want) << monitor.x;
}

TEST(WindowPosition, InitialPosition) {
  const WindowSize win{800, 600};
  const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const ScreenRect nearest = monitors[0];
  // Lies on the second monitor, so the position is kept although the nearest monitor is the first.
  EXPECT_EQ(initial_position(ScreenPoint{2100, 50}, win, monitors, nearest), (ScreenPoint{2100, 50}));
  // Saved on a monitor that is gone.
  EXPECT_EQ(initial_position(ScreenPoint{-1500, 50}, win, monitors, nearest), (ScreenPoint{560, 240}));
  EXPECT_EQ(initial_position(std::nullopt, win, monitors, nearest), (ScreenPoint{560, 240}));
  // With no monitors listed a saved position cannot overlap any, so the given nearest rectangle is
  // used: (1000 - 800) / 2 is 100.
  EXPECT_EQ(initial_position(ScreenPoint{10, 10}, win, {}, {0, 0, 1000, 800}), (ScreenPoint{100, 100}));
}

TEST(WindowPosition, StateText) {
  EXPECT_EQ(window_state_to_toml({312, -145}), "x = 312\ny = -145\n");
  // Key order and extra keys do not matter. Both numbers must be there as TOML integers within 32
  // bits; a float, a string, a repeated key or a missing y rejects the whole text.
  const std::vector<std::pair<std::string, std::optional<ScreenPoint>>> cases = {
      {"x = 312\ny = -145\n", ScreenPoint{312, -145}},
      {"y = 2\nx = 1\nwidth = 9\n", ScreenPoint{1, 2}},
      {"x = -2147483648\ny = 2147483647", ScreenPoint{INT32_MIN, INT32_MAX}},
      {"x = 10\n", std::nullopt},
      {"x = 2147483648\ny = 0\n", std::nullopt},
      {"x = 1.0\ny = 2\n", std::nullopt},
      {"x = \"1\"\ny = 2\n", std::nullopt},
      {"x = 1\ny = 2\nx = 3\n", std::nullopt},
      {"x: 1, y: 2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_window_state(text), want) << text;
}

// Keeps the machine's own folder variables from deciding where a test reads and writes.
struct NoUserFolders {
  test::ScopedEnv appdata{"APPDATA", std::nullopt}, local{"LOCALAPPDATA", std::nullopt}, home{"HOME", std::nullopt},
      xc{"XDG_CONFIG_HOME", std::nullopt}, xd{"XDG_DATA_HOME", std::nullopt};
};

TEST(WindowPosition, SavedBesideTheOtherFilesAndLoaded) {
  test::TempDir dir;
  NoUserFolders none;
  test::ScopedEnv local("LOCALAPPDATA", (dir.path() / "local").string());
  EXPECT_FALSE(load_window_state());
  ASSERT_TRUE(save_window_state({-5, 7}));
  EXPECT_EQ(test::slurp(dir.path() / "local" / "OrvaneLauncher" / "launcher_window_state.toml"), "x = -5\ny = 7\n");
  EXPECT_EQ(load_window_state(), (ScreenPoint{-5, 7}));
  ASSERT_TRUE(save_window_state({1, 2}));
  EXPECT_EQ(load_window_state(), (ScreenPoint{1, 2}));

  ASSERT_TRUE(
      platform::write_file_atomic(dir.path() / "local" / "OrvaneLauncher" / "launcher_window_state.toml", "x = 10\n"));
  EXPECT_FALSE(load_window_state());
}

TEST(WindowPosition, WorkingFolderWithoutUserFolders) {
  test::TempDir dir;
  NoUserFolders none;
  // Declared after dir and so destroyed before it.
  test::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(save_window_state({3, 4}));
  EXPECT_EQ(test::slurp(dir.path() / "launcher_window_state.toml"), "x = 3\ny = 4\n");
  EXPECT_EQ(load_window_state(), (ScreenPoint{3, 4}));
}

TEST(WindowPosition, SaveErrorWhenTheFolderCannotBeMade) {
  test::TempDir dir;
  NoUserFolders none;
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "file", "x"));
  test::ScopedEnv roaming("APPDATA", (dir.path() / "file").string());
  EXPECT_FALSE(save_window_state({1, 1}));
}

}  // namespace
}  // namespace launcher::gui
