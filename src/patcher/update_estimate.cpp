/*
 * Prices an update without downloading a game file, then turns the result into a status line and a
 * log line. The start-up check holds the folder lock while it fetches the manifest, tests its
 * freshness and compares the local files. Each outdated file is then priced by what its kept
 * partial download lacks and by what a delta against its old copy would fetch. The lower price
 * goes into a map by path, and the final sum falls back to the whole download size for files
 * missing from that map.
 */
#include "patcher/update_estimate.h"

#include <fmt/format.h>

#include "core/i18n.h"
#include "core/messages.h"
#include "core/settings.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/delta_download.h"
#include "patcher/folder_lock.h"
#include "patcher/freshness.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <unordered_set>

namespace launcher::patcher {

UpdateEstimate estimate_update(const std::vector<FileEntry>& outdated,
                               const std::map<std::string, std::uint64_t>& known_costs) {
  UpdateEstimate out;
  for (const auto& entry : outdated) {
    ++out.files;
    const auto whole = download_size(entry);
    const auto known = known_costs.find(entry.path);
    // A known cost can only lower the sum: with a whole download of 100 bytes, a cost of 30 counts
    // as 30, while 120 counts as 100.
    out.bytes += known != known_costs.end() && known->second < whole ? known->second : whole;
  }
  return out;
}

std::optional<std::uint64_t> rest_of_partial(const FileEntry& entry, const std::filesystem::path& target) {
  // The compressed copy is tried first, and the first partial whose record matches the entry
  // decides the result. A missing file, an unreadable record or a mismatch moves on to the other
  // form.
  for (const bool compressed_copy : {true, false}) {
    if (compressed_copy && !entry.compressed) continue;
    const auto temp = temp_path_for(target, compressed_copy);
    const auto length = platform::regular_file_length(temp);
    if (!length) continue;
    const auto record = read_resume_record(temp);
    if (!record || record->compressed_copy != compressed_copy ||
        !partial_belongs_to(*record, entry, target, temp, *length))
      continue;
    const std::uint64_t whole = compressed_copy ? entry.compressed_size.value_or(entry.size) : entry.size;
    // The sizes are unsigned, so the comparison keeps a partial longer than the stated size from
    // wrapping round. A complete partial gives 0, which is a cost, unlike nullopt.
    return whole > *length ? whole - *length : 0;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> delta_bytes_for(const std::filesystem::path& old_copy, const ChunkIndex& index,
                                             const std::function<bool()>& cancelled) {
  // The scan may report chunks the new file has no use for; only keys named by the index are kept
  // for the plan.
  std::unordered_set<ChunkKey, ChunkKeyHash> wanted;
  for (const auto& chunk : index.chunks) wanted.insert(chunk.xxh128);
  OldChunks old;
  auto scanned = scan_old_copy(
      old_copy, index,
      [&](std::uint64_t offset, const ChunkKey& key) {
        if (wanted.contains(key)) old.emplace(key, offset);
      },
      cancelled);
  if (!scanned) return std::nullopt;
  return plan_delta(index, 0, old).remote_bytes;
}

namespace {

i18n::Vars estimate_values(const UpdateEstimate& estimate) {
  // "files" for tables without the plural forms of the text.
  return {{"count", std::to_string(estimate.files)},
          {"files", std::to_string(estimate.files)},
          {"size", format_size(estimate.bytes)}};
}

}  // namespace

std::string estimate_text(std::string_view language, const UpdateEstimate& estimate) {
  if (estimate.files == 0) return i18n::translate(language, "launcherStartupUpToDate");
  return i18n::translate(language, "launcherStartupUpdateAvailable", estimate_values(estimate));
}

ev::StatusText estimate_status(std::string_view language, const UpdateEstimate& estimate) {
  // The keys here must match those in estimate_text, or the window would show another text than
  // the log.
  if (estimate.files == 0) return {estimate_text(language, estimate), "launcherStartupUpToDate"};
  return {estimate_text(language, estimate), "launcherStartupUpdateAvailable", estimate_values(estimate)};
}

std::expected<UpdateEstimate, std::string> check_update_at_start(const PatcherContext& ctx,
                                                                 const LocalCheckOptions& options) {
  // Held in a local until the function returns, so the delta scans below also run under the lock.
  auto folder_lock = lock_game_folder(ctx, FolderBusy::Fail);
  if (!folder_lock) return std::unexpected(std::move(folder_lock.error()));
  auto manifest = fetch_manifest(ctx);
  if (!manifest) return std::unexpected(manifest.error());
  auto fresh =
      accept_fresh_release(*manifest, ctx.config.server.manifest_public_key, release_sequences_path(), unix_now());
  if (!fresh) return std::unexpected(fresh.error());
  LocalCheckOptions quick = options;
  auto indexes = std::make_shared<ChunkIndexStore>();
  // Set even when the caller gave none, because the loop below calls it for indexes the check did
  // not leave in the store.
  if (!quick.chunk_index) quick.chunk_index = chunk_index_fetch(ctx, ctx.source(), manifest->base_url, indexes);
  quick.found_indexes = indexes;
  auto outdated = check_local_files(ctx, *manifest, false, quick);
  if (!outdated) return std::unexpected(outdated.error());
  // What a kept partial download still lacks, and what the delta of a
  // changed file with an old copy would fetch.
  std::map<std::string, std::uint64_t> costs;
  const auto note_cost = [&costs](const std::string& path, std::uint64_t bytes) {
    const auto [it, inserted] = costs.emplace(path, bytes);
    // The smaller cost of a path wins: 40 bytes left of a partial and a delta of 25 give 25.
    if (!inserted) it->second = std::min(it->second, bytes);
  };
  for (const auto& entry : *outdated) {
    if (ctx.cancelled()) return std::unexpected(std::string(kCancelledMessage));
    const auto target = resolve_local_path(ctx.game_dir(), entry.path);
    // Skipping a file here only leaves it without a lower cost; it still counts at its whole size.
    if (!target) continue;
    if (auto rest = rest_of_partial(entry, *target)) note_cost(entry.path, *rest);
    if (!entry.chunk_index_sha256 || entry.size == 0) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*target, ec)) continue;
    auto index = indexes->take(*entry.chunk_index_sha256);
    if (!index) index = quick.chunk_index(entry);
    if (!index) continue;
    if (auto bytes = delta_bytes_for(*target, *index, [&ctx] { return ctx.cancelled(); }))
      note_cost(entry.path, *bytes);
  }
  return estimate_update(*outdated, costs);
}

void report_update_at_start(const PatcherContext& ctx, const LocalCheckOptions& options) {
  auto estimate = check_update_at_start(ctx, options);
  // Tested before the outcome, so a cancelled check reports neither a failure nor an estimate. A
  // cancellation during the last delta scan gives no error, only a higher estimate.
  if (ctx.cancelled()) return;
  if (!estimate) {
    ctx.log_line(fmt::format("Проверка обновления при запуске не удалась: {}", estimate.error()));
    return;
  }
  const std::string language = ctx.settings ? ctx.settings->get().language : std::string("ru");
  auto status = estimate_status(language, *estimate);
  // Copied before the status is moved away, as the log line needs the same text.
  const std::string text = status.text;
  ctx.send(std::move(status));
  ctx.log_line(text);
}

}  // namespace launcher::patcher
