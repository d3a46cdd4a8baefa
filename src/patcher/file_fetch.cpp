#include "patcher/file_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/messages.h"
#include "core/update_source.h"
#include "core/utf8_path.h"
#include "patcher/delta/delta_download.h"
#include "patcher/file_location.h"
#include "patcher/install_paths.h"
#include "patcher/local_copy.h"
#include "patcher/partial_download.h"
#include "patcher/zstd_file.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

std::uint64_t compressed_copy_limit(const FileEntry& entry) {
  return compressed_size_limit(entry.size, entry.compressed_size.value_or(0));
}

void AttemptState::reset() {
  bytes = 0;
  delta_digest.reset();
  retry_after.reset();
}

FileFetch::FileFetch(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared,
                     std::string source_text, fs::path plain, fs::path comp, AttemptState& state,
                     std::function<bool()> stopped)
    : ctx_(ctx),
      entry_(entry),
      shared_(shared),
      source_text_(std::move(source_text)),
      plain_(std::move(plain)),
      comp_(std::move(comp)),
      state_(state),
      stopped_(std::move(stopped)) {}

TransferContext FileFetch::transfer_context() const {
  TransferContext tc;
  tc.http = &ctx_.http;
  tc.events = ctx_.events;
  tc.manifest_path = entry_.path;
  tc.progress = shared_.progress.get();
  tc.attempt_bytes = &state_.bytes;
  tc.cancelled = stopped_;
  tc.stall_timeout = std::chrono::seconds(ctx_.config.network.read_timeout_sec);
  tc.limiter = shared_.limiter.get();
  tc.out_of_space = &state_.out_of_space;
  tc.retry_after = &state_.retry_after;
  return tc;
}

// An unpacked copy that an earlier run finished but did not put in place:
// its record names this very file, and it has the manifest's length.
bool FileFetch::kept_whole_unpacked() const {
  if (!entry_.compressed || entry_.size == 0) return false;
  const auto record = read_resume_record(plain_);
  return record && *record == resume_record_for(entry_, false) && platform::regular_file_length(plain_) == entry_.size;
}

std::expected<bool, std::string> FileFetch::run(Sha256& digest) {
  auto source = parse_update_source(source_text_);
  if (!source) return std::unexpected(source.error());
  if (kept_whole_unpacked()) {
    ctx_.log_line(fmt::format("Распакованный файл {} уже на диске, проверяется без загрузки", entry_.path));
    auto tc = transfer_context();
    // A complete file is taken as it is, without a request.
    if (auto kept = download_to_temp(tc, std::string(), plain_, entry_.size, entry_.size, &digest); !kept)
      return std::unexpected(std::move(kept.error().text));
    // Counted at its full length, as a resumed transfer counts what it keeps.
    plan_wire_bytes(entry_.size);
    return false;
  }
  if (source->is_remote()) return fetch_remote(source->location, digest);
  return fetch_local(source->local_path(), digest);
}

// The phase total planned this file at its download size; `wire_bytes` is
// what this attempt transfers instead.
void FileFetch::plan_wire_bytes(std::uint64_t wire_bytes) {
  const auto correction = static_cast<std::int64_t>(wire_bytes) - static_cast<std::int64_t>(download_size(entry_));
  shared_.progress->adjust_total(correction - total_correction_);
  total_correction_ = correction;
}

// The same after the transfer, from the fetched file; a changed total is
// published at once, as the transfer's closing report.
void FileFetch::plan_file_length(const fs::path& fetched) {
  std::error_code ec;
  const auto length = fs::file_size(fetched, ec);
  if (ec) return;
  const auto before = total_correction_;
  plan_wire_bytes(length);
  if (total_correction_ != before)
    report_progress(*shared_.progress, ctx_.events, entry_.path, std::max<std::uint64_t>(length, 1),
                    std::max<std::uint64_t>(length, 1), 0.0);
}

std::expected<bool, std::string> FileFetch::fetch_remote(const std::string& base, Sha256& digest) {
  auto tc = transfer_context();
  const std::string url = remote_file_url(base, shared_.base_url, entry_);
  if ((entry_.chunk_index_sha256 || entry_.chunk_tree_sha256) && !delta_given_up_) {
    const auto delta = fetch_delta(tc, url, base);
    // A full disk is no reason to fetch the whole file instead.
    if (state_.out_of_space) return std::unexpected(std::string("нет места на диске"));
    switch (delta) {
      case DeltaOutcome::Done: return false;
      case DeltaOutcome::Cancelled: return std::unexpected(std::string(kCancelledMessage));
      case DeltaOutcome::Retry: return std::unexpected(delta_retry_text_);
      case DeltaOutcome::Fallback:
      case DeltaOutcome::NotTried: break;
    }
  }
  if (entry_.compressed) {
    const auto expected = entry_.compressed_size.value_or(entry_.size);
    tc.resume_record = resume_record_for(entry_, true);
    auto got = download_to_temp(tc, compressed_url_for(url), comp_, expected, compressed_copy_limit(entry_));
    if (got) {
      plan_file_length(comp_);
      return true;
    }
    if (got.error().kind != ErrorKind::NotFound) return std::unexpected(std::move(got.error().text));
    ctx_.log_line(fmt::format("Сжатый файл не найден, используем обычный: {}", entry_.path));
    plan_wire_bytes(entry_.size);
  }
  tc.resume_record = resume_record_for(entry_, false);
  auto got = download_to_temp(tc, url, plain_, entry_.size, entry_.size, &digest);
  if (!got) return std::unexpected(std::move(got.error().text));
  return false;
}

// Only the chunks an old copy lacks, when the entry has a chunk index and
// something is on disk; any problem leaves the whole-file path to do its work.
DeltaOutcome FileFetch::fetch_delta(const TransferContext& tc, const std::string& url, const std::string& mirror) {
  const auto target = resolve_local_path(ctx_.game_dir(), entry_.path);
  if (!target) return DeltaOutcome::NotTried;
  // A mirror that answered a single range with the whole file serves no ranges.
  if (shared_.range_support && shared_.range_support->per_request(mirror) == 0) return DeltaOutcome::NotTried;
  DeltaJob job;
  TransferContext delta_tc = tc;
  delta_tc.resume_record = resume_record_for(entry_, false);
  job.file_url = url;
  if (entry_.chunk_index_sha256) {
    job.index_url = url + std::string(kChunkIndexSuffix);
    job.index_sha256 = *entry_.chunk_index_sha256;
    // An index the check already fetched costs nothing more.
    if (shared_.chunk_indexes && !shared_.chunk_indexes->unusable(job.index_sha256))
      job.index = shared_.chunk_indexes->take(job.index_sha256);
  }
  if (!job.index && entry_.chunk_tree_sha256) {
    // The finer tree, when there is one: only the leaves of the spans the
    // old copy lacks are fetched.
    job.tree_url = url + std::string(kChunkTreeSuffix);
    job.leaves_url = url + std::string(kChunkLeavesSuffix);
    job.tree_sha256 = *entry_.chunk_tree_sha256;
    job.index_sha256 = job.tree_sha256;
    if (shared_.chunk_indexes) job.tree = shared_.chunk_indexes->take_tree(job.tree_sha256);
    // A mirror that lacks the tree may still have the index.
    if (shared_.chunk_indexes && shared_.chunk_indexes->unusable(job.tree_sha256) && entry_.chunk_index_sha256) {
      job.tree_sha256.clear();
      job.tree = nullptr;
      job.index_sha256 = *entry_.chunk_index_sha256;
    }
  }
  // An index this run could not have before is not asked for again.
  if (shared_.chunk_indexes && shared_.chunk_indexes->unusable(job.index_sha256)) return DeltaOutcome::NotTried;
  job.size = entry_.size;
  job.target = *target;
  job.temp = plain_;
  job.whole_file_bytes = download_size(entry_);
  job.plan_wire_bytes = [this](std::uint64_t wire) { plan_wire_bytes(wire); };
  job.ranges = shared_.range_support;
  job.retry_unit = shared_.retry_unit;
  job.mirror = mirror;
  auto result = fetch_with_delta(delta_tc, job);
  if (result.outcome == DeltaOutcome::Fallback && result.index_unusable && !job.tree_sha256.empty() &&
      entry_.chunk_index_sha256 && shared_.chunk_indexes) {
    // No tree to be had from this mirror: the index, then.
    shared_.chunk_indexes->mark_unusable(job.tree_sha256);
    return fetch_delta(tc, url, mirror);
  }
  if (result.outcome == DeltaOutcome::Done && result.sha256 != entry_.sha256) {
    // Some chunk of the old copy changed while it was read, or matched
    // the index by its XXH3 alone.
    remove_temp_files({plain_});
    state_.take_back(*shared_.progress);
    result = {DeltaOutcome::Fallback, "собранный файл не совпал с манифестом", {}};
  }
  if (result.outcome == DeltaOutcome::Retry) {
    // Busy, not broken: the next attempt tries the chunks again.
    state_.retry_after = result.retry_after;
    delta_retry_text_ = result.text;
  } else if (result.outcome == DeltaOutcome::Done) {
    state_.delta_digest = result.sha256;
    ctx_.log_line(result.text);
  } else if (result.outcome == DeltaOutcome::Fallback) {
    ctx_.log_line(
        fmt::format("Дельта-обновление {} невозможно ({}), файл загружается целиком", entry_.path, result.text));
    delta_given_up_ = true;  // the later attempts of this task go straight to the whole file
    if (result.index_unusable && shared_.chunk_indexes) shared_.chunk_indexes->mark_unusable(job.index_sha256);
    plan_wire_bytes(download_size(entry_));
  }
  return result.outcome;
}

std::expected<bool, std::string> FileFetch::fetch_local(const fs::path& folder, Sha256& digest) {
  auto src = local_source_file(folder, shared_.base_url, entry_);
  if (!src) return std::unexpected(src.error());
  bool compressed = false;
  if (entry_.compressed) {
    if (src->extension() == ".zst") {
      compressed = true;
    } else {
      fs::path zst = path_from_utf8(compressed_url_for(path_to_utf8(*src)));
      std::error_code ec;
      if (fs::exists(zst, ec)) {
        src = std::move(zst);
        compressed = true;
      }
    }
  }
  if (!compressed) plan_wire_bytes(entry_.size);
  auto copied = copy_to_temp(transfer_context(), *src, compressed ? comp_ : plain_,
                             compressed ? compressed_copy_limit(entry_) : entry_.size, entry_.size,
                             compressed ? nullptr : &digest);
  if (!copied) return std::unexpected(copied.error());
  if (compressed) plan_file_length(comp_);
  return compressed;
}

}  // namespace launcher::patcher
