/*
 * Derives start-up values from the bundle alone; an address made of blanks counts as absent, and
 * version "1.0.18" is labelled "v1.0.18".
 */
#include "app/startup.h"

#include "core/text.h"

namespace launcher::app {

bool server_panel_enabled(const LauncherBundle& bundle) {
  return !text::trim(bundle.home_hero_servers_url).empty() || !text::trim(bundle.site_url).empty();
}

std::string version_label(const LauncherBundle& bundle) { return "v" + bundle.updater_version; }

}  // namespace launcher::app
