#pragma once
// The download phase: runs `update_file` for the files a check found out of
// date, several at a time, queues failed files again for later cycles, and
// ends with a summary of the files it had to give up.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patcher/context.h"
#include "patcher/download.h"
#include "patcher/manifest.h"
#include "patcher/network_wait.h"

namespace launcher::patcher {

// A file whose task failed in this many cycles is no longer queued.
inline constexpr int kMaxFailureCycles = 7;

// Tasks allowed at once for the setting `max_parallel_downloads` and the
// logical processor count (0: unknown): 1 for a setting of 0, otherwise the
// setting limited by 4, 8, 10, 12 or 14 as the machine grows.
unsigned parallel_downloads(std::uint64_t max_parallel_downloads, unsigned processors);

using FileTaskFn = std::function<FileOutcome(const PatcherContext&, const FileEntry&, const FileTaskShared&)>;

struct SchedulerOptions {
  // Logical processors; nullopt: what the system reports.
  std::optional<unsigned> processors;
  // The per-file task; empty: update_file.
  FileTaskFn task;
  // Pauses between attempts inside a task (tests shorten them).
  std::chrono::milliseconds retry_unit{500};
  std::chrono::milliseconds verify_retry_pause{1000};
  // Chunk indexes the check fetched already or could not have; null: none
  // (the phase then keeps its own).
  std::shared_ptr<ChunkIndexStore> chunk_indexes{};
  // Verification cache for the records of the files written (while the
  // setting `cache_in_appdata` is on); nullopt: file_state_cache_path().
  std::optional<std::filesystem::path> cache_path{};
  // Waiting through a network drop (tests shorten the pauses).
  NetworkWait network_wait{};
  // Fetches and verifies the manifest of another mirror, to learn whether it
  // serves the same release; empty: fetch_manifest_from with the context's
  // client and key.
  std::function<std::expected<Manifest, std::string>(const std::string& source)> mirror_manifest{};
};

// Downloads `files` (entries of `manifest`, in manifest order). A file whose
// transfer got no answer at all (patcher/network_wait.h) first turns the
// phase to the next mirror that serves the same signed manifest, if any
// ("Источник {} не отвечает, оставшиеся файлы загружаются с {}: тот же
// выпуск"; the context's source, the player's choice, stays as it was);
// else the phase waits with growing pauses and tries again, until a transfer
// answers or the wait passes its limit. However the
// phase ends, the files it wrote and verified get their records in the
// verification cache (after one flush of their data to disk) while the
// setting `cache_in_appdata` is on; a failure there sends the log line
// "Не удалось сохранить кэш проверки: {}". Success, or
// "Операция отменена", the message of a task that ended fatally, or
// "Не удалось скачать {} из {} файлов" when files were given up.
std::expected<void, std::string> download_files(const PatcherContext& ctx, const Manifest& manifest,
                                                const std::vector<FileEntry>& files,
                                                const SchedulerOptions& options = {});

}  // namespace launcher::patcher
