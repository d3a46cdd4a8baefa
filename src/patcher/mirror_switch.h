#pragma once
// Which mirrors a download phase may turn to when its source stops
// answering: the other mirrors of the list, each once.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages_fwd.h"
#include "core/update_mirror_entry.h"
#include "patcher/context.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

// The mirrors to ask, in order: those after `current` in the list, then
// those before it (so each mirror in turn takes over from the one before),
// compared by normalize_source_url; blank and repeated addresses and the
// current one left out. A current source that is not in the list: the list
// in its order.
std::vector<std::string> other_mirrors(std::string_view current, const std::vector<UpdateMirrorEntry>& mirrors);

// Fetches and verifies the manifest of a mirror.
using MirrorManifestFn = std::function<std::expected<Manifest, std::string>(const std::string& source)>;

// Turns `source` (the phase's, now `from`) to the first of the other mirrors
// of `ctx.mirrors` whose manifest has `release_digest` (manifest_digest): the
// same signed release. Each mirror passed over gets a log line ("Зеркало {}
// не подходит для продолжения: …"); the switch a log line and a status
// ("Источник {from} не отвечает, оставшиеся файлы загружаются с {to}: тот же
// выпуск", key "launcherMirrorSwitched"). False when no mirror serves it.
bool take_over_from(const PatcherContext& ctx, ActiveSourceCell& source, const std::string& from,
                    const std::string& release_digest, const MirrorManifestFn& fetch, std::string_view language);

}  // namespace launcher::patcher
