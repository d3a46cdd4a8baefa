/*
 * Decides from local data alone whether the installed release may be played while no source
 * answers. The stored manifest is parsed, its paths are checked, its digest is compared with the
 * last accepted one, and the files are then checked against it. The first failed step returns its
 * reason.
 */
#include "patcher/play_anyway.h"

#include <fmt/format.h>

#include "patcher/installed_release.h"

namespace launcher::patcher {

std::expected<Manifest, std::string> release_to_play_anyway(const PatcherContext& ctx,
                                                            const std::filesystem::path& record_file,
                                                            const LocalCheckOptions& check) {
  const InstalledRelease record = load_installed_release(record_file);
  if (record.manifest.empty()) return std::unexpected(std::string("нет полностью установленного выпуска"));
  // The stored text passes the same parser and path check as a fetched manifest, so a damaged
  // record ends in an error before any file is looked up.
  auto manifest = parse_manifest(record.manifest);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto paths = check_manifest_paths(*manifest); !paths) return std::unexpected(paths.error());
  // A later release was accepted (a mandatory one among them) and never
  // installed completely.
  if (manifest_digest(*manifest) != record.accepted_digest)
    return std::unexpected(std::string("последний полученный выпуск не установлен полностью"));
  // The quick check only: no index or file is fetched.
  LocalCheckOptions quick = check;
  quick.chunk_index = {};
  quick.found_indexes = {};
  auto outdated = check_local_files(ctx, *manifest, false, quick);
  if (!outdated) return std::unexpected(outdated.error());
  if (!outdated->empty())
    return std::unexpected(fmt::format("файлов не совпадает с установленным выпуском: {}", outdated->size()));
  return manifest;
}

}  // namespace launcher::patcher
