#include "app/embedded_version.h"

#include <set>

#include "core/bundle.h"

namespace launcher {
namespace {

constexpr std::string_view kBundleMarker = "\nlauncher-resource=bundle\n";
// A bundle is a page of settings; anything longer is not one.
constexpr std::size_t kMaxBundleBytes = 1u << 20;

}  // namespace

std::expected<std::string, std::string> embedded_launcher_version(std::string_view program) {
  std::set<std::string> versions;
  for (std::size_t at = program.find(kBundleMarker); at != std::string_view::npos;
       at = program.find(kBundleMarker, at + 1)) {
    std::string_view text = program.substr(at + kBundleMarker.size());
    const auto end = text.find('\0');
    if (end == std::string_view::npos || end > kMaxBundleBytes) continue;
    text = text.substr(0, end);
    // The line feeds that align the data.
    while (text.starts_with('\n')) text.remove_prefix(1);
    // An empty text is the marker as a program that searches for it holds it.
    if (text.empty()) continue;
    // As the program itself reads it: a bundle that does not parse is
    // replaced by the fallback one.
    auto bundle = parse_bundle(text);
    versions.insert(bundle ? bundle->updater_version : fallback_bundle().updater_version);
  }
  if (versions.empty())
    return std::unexpected(std::string("в файле не найден встроенный набор проекта: это не сборка лаунчера"));
  if (versions.size() > 1) {
    std::string list;
    for (const auto& v : versions) list += (list.empty() ? "" : ", ") + v;
    return std::unexpected("в файле несколько встроенных наборов проекта с разными версиями (" + list + ")");
  }
  return *versions.begin();
}

}  // namespace launcher
