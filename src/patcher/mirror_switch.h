#pragma once
// Which mirrors a download phase may turn to when its source stops
// answering: the other mirrors of the list, each once.
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"

namespace launcher::patcher {

// The mirrors to ask, in order: those after `current` in the list, then
// those before it (so each mirror in turn takes over from the one before),
// compared by normalize_source_url; blank and repeated addresses and the
// current one left out. A current source that is not in the list: the list
// in its order.
std::vector<std::string> other_mirrors(std::string_view current, const std::vector<UpdateMirrorEntry>& mirrors);

}  // namespace launcher::patcher
