/*
 * Reads the developer tools switch from the environment and prepares the folder for the web view's
 * data.
 */
#include "gui/web_view_setup.h"

#include <system_error>

#include "core/settings.h"
#include "platform/platform.h"

namespace launcher::gui {

bool developer_tools_enabled() {
  const auto v = platform::env("LAUNCHER_DEVTOOLS");
  return v && *v == "1";
}

std::filesystem::path prepare_web_view_data_folder() {
  const auto folder = webview_data_path();
  if (!folder) return ".";
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem_error.
  std::filesystem::create_directories(*folder, ec);
  return *folder;
}

}  // namespace launcher::gui
