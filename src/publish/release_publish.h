#pragma once
// Publishing a release from a game folder: files, ".zst" copies, the signed
// manifest and the health file, laid out as a web or local update source.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/delta/chunking.h"
#include "patcher/manifest.h"
#include "publish/release_keys.h"

namespace launcher::publish {

// Why a game file name segment cannot be published (a Windows player could
// not store it, or the launcher would treat it as its own temporary file);
// nullopt when it is fine.
std::optional<std::string> release_name_problem(std::string_view segment);

// The folder of a release folder that holds one subfolder per published
// release, named by its content; the manifest's base_url names the live one.
inline constexpr std::string_view kReleaseStore = "releases";

struct PublishOptions {
  std::filesystem::path game_dir;
  std::filesystem::path out_dir;
  std::string version;
  std::string base_url;
  bool mandatory = false;
  bool compress = true;
  int compression_level = 9;
  // Freshness marks written into the signed manifest (none when unset). The
  // sequence must be above the one of a manifest already in out_dir;
  // `next_sequence` takes that one plus 1 (1 for a first release).
  std::optional<std::uint64_t> release_sequence;
  bool next_sequence = false;
  std::optional<std::uint64_t> expires_unix_sec;
  // Files of at least this many bytes get a chunk index beside them (delta
  // updates); 0: none.
  std::uint64_t chunk_index_min_size = patcher::kChunkIndexMinFileSize;
  // Such files also get a chunk tree (the finer delta of newer launchers).
  bool chunk_tree = true;
  // After the switch, removes every release but the last `keep` published
  // (and the live one); unset: none is removed.
  std::optional<std::size_t> keep;
};

// The sequence to publish given the one already published (if any); an error
// text when it would not grow.
std::expected<std::optional<std::uint64_t>, std::string> choose_release_sequence(
    std::optional<std::uint64_t> requested, bool next, std::optional<std::uint64_t> published);

struct PublishSummary {
  patcher::Manifest manifest;
  std::uint64_t total_bytes = 0;
  std::size_t compressed_files = 0;
  std::size_t indexed_files = 0;
  std::string release_id;  // the folder under kReleaseStore
  std::size_t pruned = 0;  // releases removed by `keep`
};

// Writes the files, .zst copies and .chunks indexes into a new folder
// out_dir/releases/{id} beside the live release, then out_dir/game/manifest.sig
// and, last, out_dir/game/manifest.json (each replaced in one rename), whose
// base_url names that folder; then out_dir/health. Files the live release
// holds unchanged are linked, not written again. Streams every file; an error
// text names what is wrong.
std::expected<PublishSummary, std::string> publish_release(const PublishOptions& options, const SigningKey& key);

// Removes the releases under out_dir/releases but the last `keep` published
// and the live one, and game files left in out_dir/game by an earlier layout;
// returns how many releases went.
std::expected<std::size_t, std::string> prune_releases(const std::filesystem::path& out_dir, std::size_t keep);

// Streams `src` into `dst` as one zstd frame; returns the compressed size.
std::expected<std::uint64_t, std::string> compress_file_zstd(const std::filesystem::path& src,
                                                             const std::filesystem::path& dst, int level);

}  // namespace launcher::publish
