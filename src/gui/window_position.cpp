/*
 * Decides where the window opens and carries its position from one run to the next as a small TOML
 * text. Loading goes from path to text to point, and a failure at any stage gives nullopt, which
 * initial_position answers with a centred window. Saving goes the other way and returns its errors
 * as text.
 */
#include "gui/window_position.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/state_file.h"
#include "core/settings.h"
#include "core/toml_read.h"
#include "platform/atomic_file.h"

namespace launcher::gui {
namespace {

constexpr std::int64_t kMinOverlap = 80;

// Saturates at the 32-bit limits, since a plain cast would wrap a large value to the other sign.
std::int32_t to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Unlike to_int32 this rejects an out-of-range value, so a damaged file yields no position instead
// of a clamped one. A float or string counts as missing too.
std::optional<std::int32_t> int32_key(const toml::table& doc, std::string_view key) {
  const toml::node* node = doc.get(key);
  const auto* value = node ? node->as_integer() : nullptr;
  if (!value) return std::nullopt;
  const std::int64_t v = value->get();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Each side is raised to its minimum separately: a configured 0 by 900 gives 400 by 900.
WindowSize window_inner_size(const LauncherBundle& bundle) {
  const auto side = [](std::uint32_t configured, std::uint32_t minimum) {
    return to_int32(std::max(configured, minimum));
  };
  return {side(bundle.window_width, 400), side(bundle.window_height, 300)};
}

bool overlaps_enough(ScreenPoint pos, WindowSize outer, const ScreenRect& monitor) {
  // Wide arithmetic: the sums of two 32-bit values cannot overflow.
  const std::int64_t x = pos.x, y = pos.y, w = outer.width, h = outer.height;
  const std::int64_t left = monitor.x, top = monitor.y, width = monitor.width, height = monitor.height;
  // For an 800 wide window on a monitor spanning 0 to 1920, x may run from -719 to 1839; both ends
  // are strict, so more than 80 pixels must reach in from either side.
  return left + kMinOverlap < x + w && top + kMinOverlap < y + h && x < left + width - kMinOverlap &&
         y < top + height - kMinOverlap;
}

ScreenPoint centred_on(const ScreenRect& monitor, WindowSize outer) {
  // Integer division truncates toward zero, also for a window wider than the monitor.
  const std::int64_t dx = (static_cast<std::int64_t>(monitor.width) - outer.width) / 2;
  const std::int64_t dy = (static_cast<std::int64_t>(monitor.height) - outer.height) / 2;
  return {to_int32(monitor.x + dx), to_int32(monitor.y + dy)};
}

ScreenPoint initial_position(std::optional<ScreenPoint> saved, WindowSize outer,
                             const std::vector<ScreenRect>& monitors, const ScreenRect& nearest) {
  // One monitor with enough overlap keeps the saved place. With an empty list none matches, so the
  // window is centred on `nearest`.
  if (saved && std::ranges::any_of(monitors, [&](const ScreenRect& m) { return overlaps_enough(*saved, outer, m); }))
    return *saved;
  return centred_on(nearest, outer);
}

std::string window_state_to_toml(ScreenPoint pos) {
  return "x = " + std::to_string(pos.x) + "\ny = " + std::to_string(pos.y) + "\n";
}

std::optional<ScreenPoint> parse_window_state(std::string_view text) {
  const auto doc = tomlread::parse(text);
  if (!doc) return std::nullopt;
  const auto x = int32_key(*doc, "x");
  const auto y = int32_key(*doc, "y");
  if (!x || !y) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::optional<ScreenPoint> load_window_state() {
  const auto path = window_state_path();
  if (!path) return std::nullopt;
  const auto text = read_state_file(*path, state_limits::kWindowState);
  if (!text) return std::nullopt;
  return parse_window_state(*text);
}

std::expected<void, std::string> save_window_state(ScreenPoint pos) {
  const auto path = window_state_path();
  if (!path) return std::unexpected(std::string("no folder for the window state"));
  // A bare file name has an empty parent, which leaves no folder to create.
  if (const auto folder = path->parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return platform::write_file_atomic(*path, window_state_to_toml(pos));
}

}  // namespace launcher::gui
