#pragma once
// Delta update of one large file: with the file's chunk index (its digest
// signed in the manifest), the chunks that an old copy on disk already holds
// are copied from it, and only the others are fetched with HTTP range
// requests. The new file is assembled in the temporary file in order, so it
// is at every moment a correct prefix of the new file.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "patcher/delta/byte_ranges.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/chunk_tree.h"
#include "patcher/delta/chunking.h"
#include "patcher/delta/range_support.h"
#include "patcher/temp_transfer.h"

namespace launcher::patcher {

// Where each chunk of the new file comes from.
struct ChunkPlan {
  std::uint64_t offset = 0;  // in the new file
  std::uint32_t length = 0;
  enum class From : std::uint8_t { Kept, Old, Remote } from = From::Remote;
  std::uint64_t old_offset = 0;  // From::Old
};

struct DeltaPlan {
  std::vector<ChunkPlan> chunks;
  std::vector<ByteRange> remote;  // merged, in order
  std::uint64_t local_bytes = 0;
  std::uint64_t remote_bytes = 0;
};

using OldChunks = std::unordered_map<ChunkKey, std::uint64_t, ChunkKeyHash>;  // XXH3-128 -> offset in the old copy

// The first `kept` chunks stay as they are in the temporary file; the others
// come from the old copy when it holds them, else from the server.
DeltaPlan plan_delta(const ChunkIndex& index, std::size_t kept, const OldChunks& old);

// Ranges asked for in one request.
inline constexpr std::size_t kRangesPerRequest = 64;

// Retry: the mirror is busy (408, 429 or 5xx to a range request): the attempt
// fails and the next one tries the delta again.
enum class DeltaOutcome { Done, NotTried, Fallback, Cancelled, Retry };

struct DeltaResult {
  DeltaOutcome outcome = DeltaOutcome::NotTried;
  std::string text;    // Fallback: why; Done: a summary for the log
  std::string sha256;  // Done: digest of the assembled file
  // Fallback: the index itself could not be had (not fetched, wrong, too
  // long), so it is no use asking for it again.
  bool index_unusable = false;
  // Retry: the wait the mirror asked for with "Retry-After".
  std::optional<std::chrono::seconds> retry_after{};
};

struct DeltaJob {
  std::string file_url;
  std::string index_url;
  std::string index_sha256;  // from the signed manifest
  // The index, when the check fetched and verified it already.
  std::shared_ptr<const ChunkIndex> index;
  // A chunk tree to use instead of the index (unless `index` is given): the
  // tree file, its leaves file and the tree's SHA-256 from the signed
  // manifest. Only the spans the old copy lacks have their leaves fetched.
  std::string tree_url;
  std::string leaves_url;
  std::string tree_sha256;
  // The tree, when the check fetched and verified it already.
  std::shared_ptr<const ChunkTree> tree;
  std::uint64_t size = 0;  // of the new file
  std::filesystem::path target;
  std::filesystem::path temp;
  // Bytes a whole-file transfer would cost; a delta that costs as much is not made.
  std::uint64_t whole_file_bytes = 0;
  // The phase total should plan this many bytes on the wire for the file.
  std::function<void(std::uint64_t)> plan_wire_bytes;
  // What the run learned of the mirror's range support (`mirror` names it);
  // null: kRangesPerRequest, learned for this file alone.
  std::shared_ptr<RangeSupport> ranges;
  std::string mirror;
  // Attempts at the index when it fails in passing (as a file's transfer
  // gets), with this pause times the attempt between them.
  int index_attempts = 3;
  std::chrono::milliseconds retry_unit{500};
};

// Assembles the new file in job.temp. A request for several ranges that the
// mirror refuses (200, 416) or answers in part is asked again with fewer
// ranges, down to one; a single range answered with 200 is the whole file,
// which is read on (chunks checked against the index) instead of asked for
// again, and the mirror is asked for no ranges for the rest of the run. Done: the temp holds a file whose
// SHA-256 is result.sha256 (the caller compares it with the manifest). Any
// other outcome leaves no temp file behind and takes back the bytes it
// counted.
DeltaResult fetch_with_delta(const TransferContext& tc, const DeltaJob& job);

}  // namespace launcher::patcher
