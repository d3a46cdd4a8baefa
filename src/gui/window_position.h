#pragma once
// Where the window goes: the saved position when enough of the window stays
// on a monitor, else centred on the nearest monitor; and the saved-position
// file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bundle.h"

namespace launcher::gui {

struct ScreenRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};
struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
struct WindowSize {
  std::int32_t width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The bundle's size with the minimum of 400 x 300 (logical pixels).
WindowSize window_inner_size(const LauncherBundle& bundle);

// True when more than 80 pixels of the window overlap `monitor` in each direction.
bool overlaps_enough(ScreenPoint pos, WindowSize outer, const ScreenRect& monitor);
// Centred on `monitor` (division truncating toward zero).
ScreenPoint centred_on(const ScreenRect& monitor, WindowSize outer);
// The saved position if it overlaps some monitor enough, else centred on `nearest`.
ScreenPoint initial_position(std::optional<ScreenPoint> saved, WindowSize outer,
                             const std::vector<ScreenRect>& monitors, const ScreenRect& nearest);

// The file's text: "x = N" and "y = N" lines.
std::string window_state_to_toml(ScreenPoint pos);
// nullopt when not TOML, a key is missing or not a 32-bit integer.
std::optional<ScreenPoint> parse_window_state(std::string_view text);
// "launcher_window_state.toml" in the roaming per-user folder; nullopt when unreadable.
std::optional<ScreenPoint> load_window_state();
// Creates the folder and writes the file atomically; the error is only for tests.
std::expected<void, std::string> save_window_state(ScreenPoint pos);

}  // namespace launcher::gui
