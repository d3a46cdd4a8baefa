#pragma once
// The task that brings one manifest file up to date: transfer (compressed copy
// first, a delta when the file has a chunk index, resumed with Range),
// decompression, digest check, replacement; at most three attempts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "patcher/context.h"
#include "patcher/delta/chunk_index_source.h"
#include "patcher/delta/range_support.h"
#include "patcher/download_progress.h"
#include "patcher/manifest.h"
#include "patcher/rate_limit.h"
#include "patcher/verified_downloads.h"

namespace launcher::patcher {

// Why a file is given up when two complete attempts from `source_label`
// brought the same wrong digest `got`.
std::string different_content_text(std::string_view source_label, std::string_view got, std::string_view expected);

// Values of one download phase that every task receives.
struct FileTaskShared {
  std::string base_url;      // the manifest's `base_url`
  std::string source_label;  // computed once per phase
  std::string language;
  std::shared_ptr<DownloadProgress> progress;
  std::shared_ptr<std::atomic<std::int32_t>> files_done;
  // The download speed limit all transfers of the phase share; null: none.
  std::shared_ptr<RateLimiter> limiter;
  std::int32_t files_total = 0;
  // Chunk indexes the check fetched already, and those this run could not have; null: none.
  std::shared_ptr<ChunkIndexStore> chunk_indexes{};
  // What each mirror accepts in range requests, learned during the phase; null: not shared.
  std::shared_ptr<RangeSupport> range_support{};
  // The source the phase fetches from: the context's at the start, another
  // mirror of the same release once the first stops answering; null: the
  // context's (with `source_label`).
  std::shared_ptr<ActiveSourceCell> source{};
  // Set by the scheduler to abandon its running tasks (besides the cancel flag).
  std::stop_token stop;
  // Receives every file written and verified; null: not collected.
  std::shared_ptr<VerifiedDownloads> verified{};
  // Pauses between attempts (defaults as specified; tests shorten them).
  std::chrono::milliseconds retry_unit{500};
  std::chrono::milliseconds verify_retry_pause{1000};
};

// GivenUp: no later cycle can help (the mirror serves other content for the
// file), so the file is not queued again. OutOfSpace: a write found the disk
// full; the phase stops at once with the disk-space message (the scheduler
// knows what is left to write).
enum class FileOutcomeKind { Done, Failed, Fatal, GivenUp, OutOfSpace };

struct FileOutcome {
  FileOutcomeKind kind = FileOutcomeKind::Done;
  FileEntry entry;
  std::string message;      // empty when done
  std::string source = {};  // the source the task fetched from; empty: not told
};

// One file, at most three attempts; two complete attempts that bring the same
// wrong digest give the file up at once. Failed: the scheduler may queue it
// again; fatal: the phase stops with `message`.
FileOutcome update_file(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared);

}  // namespace launcher::patcher
