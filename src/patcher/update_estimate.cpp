#include "patcher/update_estimate.h"

#include <fmt/format.h>

#include "core/i18n.h"
#include "core/settings.h"
#include "patcher/folder_lock.h"
#include "patcher/freshness.h"
#include "patcher/hashing.h"

namespace launcher::patcher {

UpdateEstimate estimate_update(const std::vector<FileEntry>& outdated) {
  UpdateEstimate out;
  for (const auto& entry : outdated) {
    ++out.files;
    out.bytes += download_size(entry);
  }
  return out;
}

std::string estimate_text(std::string_view language, const UpdateEstimate& estimate) {
  if (estimate.files == 0) return i18n::translate(language, "launcherStartupUpToDate");
  return i18n::translate(language, "launcherStartupUpdateAvailable",
                         {{"files", std::to_string(estimate.files)}, {"size", format_size(estimate.bytes)}});
}

std::expected<UpdateEstimate, std::string> check_update_at_start(const PatcherContext& ctx,
                                                                 const LocalCheckOptions& options) {
  auto folder_lock = lock_game_folder(ctx, FolderBusy::Fail);
  if (!folder_lock) return std::unexpected(std::move(folder_lock.error()));
  auto manifest = fetch_manifest(ctx);
  if (!manifest) return std::unexpected(manifest.error());
  auto fresh = accept_fresh_release(*manifest, ctx.config.server.manifest_public_key, release_sequences_path(),
                                    unix_now());
  if (!fresh) return std::unexpected(fresh.error());
  LocalCheckOptions quick = options;
  quick.chunk_index = {};
  quick.found_indexes = {};
  auto outdated = check_local_files(ctx, *manifest, false, quick);
  if (!outdated) return std::unexpected(outdated.error());
  return estimate_update(*outdated);
}

void report_update_at_start(const PatcherContext& ctx, const LocalCheckOptions& options) {
  auto estimate = check_update_at_start(ctx, options);
  if (ctx.cancelled()) return;
  if (!estimate) {
    ctx.log_line(fmt::format("Проверка обновления при запуске не удалась: {}", estimate.error()));
    return;
  }
  const std::string language = ctx.settings ? ctx.settings->get().language : std::string("ru");
  const std::string text = estimate_text(language, *estimate);
  if (estimate->files == 0) {
    ctx.send(ev::StatusText{text, "launcherStartupUpToDate"});
  } else {
    ctx.send(ev::StatusText{text, "launcherStartupUpdateAvailable",
                            {{"files", std::to_string(estimate->files)}, {"size", format_size(estimate->bytes)}}});
  }
  ctx.log_line(text);
}

}  // namespace launcher::patcher
