#pragma once
// Values the start-up derives from the bundle.
#include <string>

#include "core/bundle.h"

namespace launcher::app {

// The server panel shows when the bundle names a server-list or site address.
bool server_panel_enabled(const LauncherBundle& bundle);
// "v" + the launcher's own version.
std::string version_label(const LauncherBundle& bundle);

}  // namespace launcher::app
