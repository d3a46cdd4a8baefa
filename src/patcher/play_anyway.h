#pragma once
// Play while no update source answers: the folder is trusted without a
// manifest from a source only when the release installed last is the one
// accepted last and the quick check against it still passes.
#include <expected>
#include <filesystem>
#include <string>

#include "patcher/context.h"
#include "patcher/local_check.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

// The installed release (from the record `record_file`) when the folder may
// be played without a source; otherwise why not.
std::expected<Manifest, std::string> release_to_play_anyway(const PatcherContext& ctx,
                                                            const std::filesystem::path& record_file,
                                                            const LocalCheckOptions& check);

}  // namespace launcher::patcher
