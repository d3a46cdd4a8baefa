#pragma once
// Compares the game folder with a manifest: which files must be downloaded.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patcher/context.h"
#include "patcher/delta/chunk_index_source.h"
#include "patcher/file_state_cache.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

// Hash workers of a full check for `processors` logical processors (0: unknown),
// before the limit by the number of files.
unsigned hash_worker_count(unsigned processors);

// Threads that read the files' metadata ahead of a quick check for
// `processors` logical processors (two or more).
unsigned metadata_reader_count(unsigned processors);

struct LocalCheckOptions {
  // Cache file; nullopt: file_state_cache_path() of the settings module.
  std::optional<std::filesystem::path> cache_path;
  // Logical processors; nullopt: platform::reported_processor_count().
  std::optional<unsigned> processors;
  // The signed chunk index of a large file. A file that the cache last saw at
  // another digest is read along its index: the first chunk that differs
  // shows it outdated without reading the rest, and with no SHA-256 at all
  // (a file that matches throughout is read once more for its SHA-256).
  // Empty: every file is hashed.
  ChunkIndexFetch chunk_index{};
  // Receives the indexes of the files found outdated that way, for their
  // delta downloads.
  std::shared_ptr<ChunkIndexStore> found_indexes{};
  // Reads the cache file at this path as read_file_state_cache does; empty:
  // read_file_state_cache itself. For a caller that has the file read while
  // it does something else.
  std::function<std::optional<FileStateCache>(const std::filesystem::path&)> read_cache{};
};

// The cache file a check with these options reads and writes; nullopt: the
// settings keep no cache.
std::optional<std::filesystem::path> check_cache_path(const PatcherContext& ctx, const LocalCheckOptions& options);

// The manifest entries that are missing or differ, in manifest order.
// quick mode (full_scan false) trusts matching cache records; full mode hashes
// every file of the right size on several threads and rebuilds the records.
std::expected<std::vector<FileEntry>, std::string> check_local_files(const PatcherContext& ctx,
                                                                     const Manifest& manifest, bool full_scan,
                                                                     const LocalCheckOptions& options = {});

}  // namespace launcher::patcher
