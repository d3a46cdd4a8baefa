#pragma once
// The chunk tree of a large game file: small content-defined chunks (leaves)
// grouped into content-defined spans of some dozens of leaves. A launcher
// fetches the spans (the tree file, its digest signed in the manifest) and
// looks for each span in its old copy; only for a span the old copy lacks
// does it fetch that span's leaves (range requests into the leaves file), so
// that an edit costs about one small leaf on the wire instead of a whole
// large chunk, and the index costs little more than the spans.
//
// Tree file layout (little-endian):
//   "LCHT" | u8 version (1) | 3 zero bytes | u32 leaf min | u32 leaf avg |
//   u32 leaf max | u32 span bits | u64 file size | u32 span count |
//   u64 leaf count |
//   span count x (u32 length, u32 leaf count, 16-byte XXH3-128 of the span)
// Leaves file layout: every span's leaves in order,
//   leaf count x (u16 length, 8-byte XXH3-64 of the leaf)
// A span's XXH3-128 checks everything assembled for it (leaves from the old
// copy, bytes from the network, the leaves file's records alike); the
// file's SHA-256 from the manifest is checked before the file replaces
// anything.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patcher/delta/byte_ranges.h"
#include "patcher/delta/chunking.h"

namespace launcher::patcher {

struct TreeParams {
  ChunkParams leaf{512, 2048, 8192};
  // A span ends after a leaf whose cut hash has these many more bits zero
  // (about 2^span_bits leaves a span), after kMaxLeavesPerSpan leaves, or at
  // the end of the file.
  std::uint32_t span_bits = 5;
  bool operator==(const TreeParams&) const = default;
};
inline constexpr std::uint32_t kMaxLeavesPerSpan = 256;

inline constexpr std::string_view kChunkTreeSuffix = ".chunktree";
inline constexpr std::string_view kChunkLeavesSuffix = ".chunktree.leaves";
inline constexpr std::size_t kChunkTreeHeaderSize = 44;
inline constexpr std::size_t kSpanRecordSize = 4 + 4 + 16;
inline constexpr std::size_t kLeafRecordSize = 2 + 8;

struct SpanRecord {
  std::uint32_t length = 0;
  std::uint32_t leaves = 0;
  ChunkKey xxh128{};
  bool operator==(const SpanRecord&) const = default;
};

struct LeafRecord {
  std::uint16_t length = 0;
  std::uint64_t xxh64 = 0;
  bool operator==(const LeafRecord&) const = default;
};

struct ChunkTree {
  TreeParams params;
  std::uint64_t file_size = 0;
  std::vector<SpanRecord> spans;
  std::uint64_t leaf_count = 0;  // of the leaves file
  bool operator==(const ChunkTree&) const = default;
};

std::string serialize_chunk_tree(const ChunkTree& tree);
std::string serialize_leaves(std::span<const LeafRecord> leaves);

// Reads a tree file and checks it against the manifest's size of the file:
// the spans tile exactly [0, expected_size) and their leaves add up to the
// leaf count. Error: what is wrong.
std::expected<ChunkTree, std::string> parse_chunk_tree(std::string_view bytes, std::uint64_t expected_size);

// The exact length of the tree file whose first kChunkTreeHeaderSize bytes
// are `header`, when that header can describe a file of `expected_size`
// bytes. Error: what is wrong, as parse_chunk_tree says it.
std::expected<std::uint64_t, std::string> chunk_tree_length(std::string_view header, std::uint64_t expected_size);

// The spans of `tree` as a chunk index that compare_with_index can read a
// file along (spans_only set).
ChunkIndex span_index(const ChunkTree& tree);

// Largest tree file a file of `file_size` bytes can have; a longer one is refused.
std::uint64_t chunk_tree_size_limit(std::uint64_t file_size);

// Reads the leaves of a span whose record is `span`: exactly span.leaves
// records whose lengths add up to span.length. Error: what is wrong.
std::expected<std::vector<LeafRecord>, std::string> parse_span_leaves(std::string_view bytes, const SpanRecord& span,
                                                                      const TreeParams& params);

// Where each span's leaves lie in the leaves file.
std::vector<std::uint64_t> leaf_offsets(const ChunkTree& tree);

// Cuts the file at `path` into leaves and spans; `on_leaf` gets each leaf
// (its offset, length and XXH3-64), `on_span` each span after its leaves
// (offset, length, leaf count, XXH3-128). Errors as scan_file_chunks.
struct TreeVisitor {
  std::function<void(std::uint64_t offset, std::uint32_t length, std::uint64_t xxh64)> on_leaf;
  std::function<void(std::uint64_t offset, const SpanRecord& span)> on_span;
};
std::expected<void, std::string> scan_file_tree(const std::filesystem::path& path, const TreeParams& params,
                                                const TreeVisitor& visit, const std::function<bool()>& cancelled = {});

// The tree of a file and its leaves, as the publisher writes them.
struct BuiltTree {
  ChunkTree tree;
  std::vector<LeafRecord> leaves;
};
std::expected<BuiltTree, std::string> tree_file(const std::filesystem::path& path, const TreeParams& params = {});

// What an old copy holds, by key: the offset of a span or a leaf in it.
struct OldTree {
  std::unordered_map<ChunkKey, std::uint64_t, ChunkKeyHash> spans;
  std::unordered_map<std::uint64_t, std::uint64_t> leaves;
};

// Where each piece of the new file comes from, in order.
struct TreePiece {
  std::uint64_t offset = 0;  // in the new file
  std::uint32_t length = 0;
  enum class From : std::uint8_t { Kept, Old, Remote } from = From::Remote;
  std::uint64_t old_offset = 0;  // From::Old
  bool operator==(const TreePiece&) const = default;
};

// The spans (from `first_span` on: those before are kept as they are in the
// temporary file) that the old copy lacks and whose leaves are needed.
std::vector<std::size_t> spans_to_open(const ChunkTree& tree, std::size_t first_span, const OldTree& old);

// The pieces of the new file: kept spans, spans found whole in the old copy,
// and for each opened span (`leaves` by span index) its leaves, from the old
// copy where it holds them, else from the server. Touching remote pieces are
// merged into `remote`.
struct TreePlan {
  std::vector<TreePiece> pieces;
  std::vector<ByteRange> remote;
  std::uint64_t local_bytes = 0;
  std::uint64_t remote_bytes = 0;
};
TreePlan plan_tree_delta(const ChunkTree& tree, std::size_t first_span, const OldTree& old,
                         const std::unordered_map<std::size_t, std::vector<LeafRecord>>& leaves);

}  // namespace launcher::patcher
