#pragma once
// Putting a verified temporary file in place of the game file it updates.
#include <expected>
#include <filesystem>
#include <string>

#include "patcher/context.h"

namespace launcher::patcher {

// Whether `target` is the running launcher's executable (canonical paths, else
// text ignoring ASCII case).
bool is_same_executable(const std::filesystem::path& target, const std::filesystem::path& self_executable);

// Replaces `target` by `temp` with one atomic rename (the running launcher's
// own file through the platform's executable replacement).
std::expected<void, std::string> replace_target(const PatcherContext& ctx, const std::filesystem::path& temp,
                                                const std::filesystem::path& target);

}  // namespace launcher::patcher
