#pragma once
// The page's boot data: everything the page needs to draw itself, handed to
// window.LauncherUI.boot once.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bundle.h"
#include "core/settings.h"

namespace launcher::gui {

inline constexpr std::size_t kMaxDataUrlBytes = 12'000'000;

// "data:" + mime + ";base64," + Base64 of `bytes`; nullopt for no bytes or
// more than kMaxDataUrlBytes.
std::optional<std::string> data_url(std::string_view mime, std::string_view bytes);
// The image type of a file name by its extension ("jpg", "jpeg", "png",
// "gif", "bmp", "webp", any letter case); nullopt for none or another.
std::optional<std::string> image_mime_type(const std::filesystem::path& file);
// The data URL of an image file; nullopt when unreadable or of no known type.
std::optional<std::string> image_file_data_url(const std::filesystem::path& file);

struct BootInputs {
  LauncherBundle bundle;
  std::string version_text;  // "v" + updater_version
  bool server_panel = false;
  LauncherSettings settings;
  std::string news_feed_url;
  nlohmann::json news_feed_data;  // null: none
  std::string changelog_feed_url;
  nlohmann::json changelog_feed_data;
  nlohmann::json feed_seen = nlohmann::json::object();         // {news, changelog}
  std::optional<std::filesystem::path> background_image_path;  // preview mode
  std::optional<std::filesystem::path> logo_path;              // preview mode
};

// The boot data object (the language table and the built-in images included).
nlohmann::json boot_data(const BootInputs& in);
// "window.LauncherUI.boot(" + compact JSON + ");"
std::string boot_script(const nlohmann::json& data);

}  // namespace launcher::gui
