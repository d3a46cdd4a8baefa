#include "patcher/mirror_switch.h"

#include <algorithm>

#include "core/update_source.h"

namespace launcher::patcher {

std::vector<std::string> other_mirrors(std::string_view current, const std::vector<UpdateMirrorEntry>& mirrors) {
  const std::string now = normalize_source_url(current);
  std::vector<std::string> listed;
  for (const auto& m : mirrors) {
    std::string url = normalize_source_url(m.url);
    if (url.empty() || std::find(listed.begin(), listed.end(), url) != listed.end()) continue;
    listed.push_back(std::move(url));
  }
  const auto at = std::find(listed.begin(), listed.end(), now);
  std::vector<std::string> out;
  if (at == listed.end()) return listed;
  out.insert(out.end(), std::next(at), listed.end());
  out.insert(out.end(), listed.begin(), at);
  return out;
}

}  // namespace launcher::patcher
