/*
 * Lets a download finish from another mirror when its source stops answering. The configured
 * addresses are put into trial order, then the manifest of each is fetched and compared by digest
 * with the release being downloaded. The shared source cell is changed only on a match, so it
 * keeps its old value when no mirror fits.
 */
#include "patcher/mirror_switch.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/messages.h"
#include "core/update_source.h"
#include "net/source_label.h"
#include "patcher/installed_release.h"

namespace launcher::patcher {

std::vector<std::string> other_mirrors(std::string_view current, const std::vector<UpdateMirrorEntry>& mirrors) {
  const std::string now = normalize_source_url(current);
  std::vector<std::string> listed;
  for (const auto& m : mirrors) {
    std::string url = normalize_source_url(m.url);
    // Compared after normalising, so two spellings with the same normal form count as one mirror.
    if (url.empty() || std::find(listed.begin(), listed.end(), url) != listed.end()) continue;
    listed.push_back(std::move(url));
  }
  const auto at = std::find(listed.begin(), listed.end(), now);
  std::vector<std::string> out;
  if (at == listed.end()) return listed;
  // With mirrors A, B, C, D and B current, the result is C, D, A.
  out.insert(out.end(), std::next(at), listed.end());
  out.insert(out.end(), listed.begin(), at);
  return out;
}

bool take_over_from(const PatcherContext& ctx, ActiveSourceCell& source, const std::string& from,
                    const std::string& release_digest, const MirrorManifestFn& fetch, std::string_view language) {
  for (const auto& url : other_mirrors(from, ctx.mirrors)) {
    // A cancel gives the same false as finding no mirror.
    if (ctx.cancelled()) return false;
    auto other = fetch(url);
    if (!other) {
      ctx.log_line(fmt::format("Зеркало {} не подходит для продолжения: {}", url, other.error()));
      continue;
    }
    // Files already downloaded belong to this release, and another one would mix versions in the
    // folder.
    if (manifest_digest(*other) != release_digest) {
      ctx.log_line(fmt::format("Зеркало {} не подходит для продолжения: на нём другой выпуск", url));
      continue;
    }
    source.set(url);
    const auto from_label = net::source_label(from, ctx.mirrors, language);
    const auto to_label = net::source_label(url, ctx.mirrors, language);
    const auto text =
        fmt::format("Источник {} не отвечает, оставшиеся файлы загружаются с {}: тот же выпуск", from_label, to_label);
    ctx.log_line(text);
    ctx.send(ev::StatusText{text, "launcherMirrorSwitched", {{"from", from_label}, {"to", to_label}}});
    return true;
  }
  return false;
}

}  // namespace launcher::patcher
