#pragma once
// What every backend's web view is set up with besides the page: the switch
// for a developer's tools and the folder of the view's own data.
#include <filesystem>

namespace launcher::gui {

// True when the environment variable LAUNCHER_DEVTOOLS is exactly "1": the
// web view then keeps its developer tools, context menu and browser keys.
bool developer_tools_enabled();

// The web view's user-data folder ("WebView2" in the per-user folder, else
// the working directory), created with its parents first; a failure to
// create it is ignored.
std::filesystem::path prepare_web_view_data_folder();

}  // namespace launcher::gui
