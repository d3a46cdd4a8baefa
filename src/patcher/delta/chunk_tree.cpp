/*
 * Describes a file as a tree: content-cut leaves grouped into content-cut spans, so that an edit
 * disturbs few spans. On the building side, scan_file_tree feeds tree_file, whose result the two
 * serialize functions turn into bytes. On the reading side, parse_chunk_tree checks those bytes,
 * spans_to_open names the spans an old copy lacks, leaf_offsets and parse_span_leaves locate and
 * read their leaves, and plan_tree_delta combines it all into a list of pieces. Writer and reader
 * share fixed byte positions, so both must change together.
 */
#include "patcher/delta/chunk_tree.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <utility>

#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/little_endian.h"

namespace launcher::patcher {
namespace {

constexpr std::string_view kMagic = "LCHT";
constexpr std::uint8_t kVersion = 1;
// Bounds on parameters read from a tree file.
constexpr std::uint32_t kLeafFloor = 256;
constexpr std::uint32_t kLeafCeiling = 65535;  // a leaf's length is 16 bits
constexpr std::uint32_t kMaxSpanBits = 16;

// Whether a span ends after a leaf whose cut left the gear hash `h`: bits
// below those the leaf's own cut tested must be zero.
bool ends_span(std::uint64_t h, const TreeParams& p) {
  // For an average of 4096, countr_zero gives 12 and leaf_bits is 13. The left shift drops the top
  // 13 bits and the right shift keeps the next span_bits of them; with 6, about one leaf in 64
  // ends a span. A span_bits of 0 would shift by 64, which is undefined.
  const auto leaf_bits = static_cast<unsigned>(std::countr_zero(p.leaf.avg_size)) + 1;
  return ((h << leaf_bits) >> (64 - p.span_bits)) == 0;
}

// Later arithmetic rests on these bounds: a nonzero minimum is divided by, a power-of-two average
// makes countr_zero its logarithm, and the ceiling keeps leaf lengths within their two bytes.
bool sane(const TreeParams& p) {
  const auto& l = p.leaf;
  return l.min_size >= kLeafFloor && l.min_size <= l.avg_size && l.avg_size <= l.max_size &&
         l.max_size <= kLeafCeiling && std::has_single_bit(l.avg_size) && p.span_bits >= 1 &&
         p.span_bits <= kMaxSpanBits;
}

}  // namespace

std::string serialize_chunk_tree(const ChunkTree& tree) {
  std::string out;
  out.reserve(kChunkTreeHeaderSize + tree.spans.size() * kSpanRecordSize);
  out.append(kMagic);
  out.push_back(static_cast<char>(kVersion));
  // Pads the magic and version to 8 bytes, where read_tree_header expects the first parameter.
  out.append(3, '\0');
  le::put<4>(out, tree.params.leaf.min_size);
  le::put<4>(out, tree.params.leaf.avg_size);
  le::put<4>(out, tree.params.leaf.max_size);
  le::put<4>(out, tree.params.span_bits);
  le::put<8>(out, tree.file_size);
  le::put<4>(out, static_cast<std::uint32_t>(tree.spans.size()));
  le::put<8>(out, tree.leaf_count);
  for (const auto& s : tree.spans) {
    le::put<4>(out, s.length);
    le::put<4>(out, s.leaves);
    out.append(reinterpret_cast<const char*>(s.xxh128.data()), s.xxh128.size());
  }
  return out;
}

std::string serialize_leaves(std::span<const LeafRecord> leaves) {
  std::string out;
  out.reserve(leaves.size() * kLeafRecordSize);
  for (const auto& l : leaves) {
    le::put<2>(out, l.length);
    le::put<8>(out, l.xxh64);
  }
  return out;
}

namespace {

// The header of a tree file whose spans can tile a file of `expected_size`
// bytes (the tree without its spans, and their count).
std::expected<std::pair<ChunkTree, std::uint64_t>, std::string> read_tree_header(std::string_view s,
                                                                                 std::uint64_t expected_size) {
  // The length check comes first because the fixed-position reads below reach up to byte 44.
  if (s.size() < kChunkTreeHeaderSize || !s.starts_with(kMagic))
    return std::unexpected(std::string("не дерево блоков"));
  if (static_cast<std::uint8_t>(s[4]) != kVersion)
    return std::unexpected(fmt::format("неизвестная версия дерева блоков {}", static_cast<unsigned>(s[4])));
  ChunkTree t;
  auto& p = t.params;
  p.leaf.min_size = static_cast<std::uint32_t>(le::get(s, 8, 4));
  p.leaf.avg_size = static_cast<std::uint32_t>(le::get(s, 12, 4));
  p.leaf.max_size = static_cast<std::uint32_t>(le::get(s, 16, 4));
  p.span_bits = static_cast<std::uint32_t>(le::get(s, 20, 4));
  t.file_size = le::get(s, 24, 8);
  const std::uint64_t count = le::get(s, 32, 4);
  t.leaf_count = le::get(s, 36, 8);
  // Must precede the divisions below, which would otherwise meet a zero leaf size from the input.
  if (!sane(p)) return std::unexpected(std::string("недопустимые параметры дерева блоков"));
  if (t.file_size != expected_size)
    return std::unexpected(
        fmt::format("дерево блоков описывает файл {} байт, в манифесте {} байт", t.file_size, expected_size));
  // A span covers at most span_most bytes, so the fewest spans is the size divided by that,
  // rounded up. Every leaf but the last has at least min_size bytes: 1000 bytes with a minimum of
  // 256 give at most 1000 / 256 + 1 = 4 leaves. Each span holds a leaf or more, so the same limit
  // caps the spans. An empty file must have zero of both.
  const std::uint64_t span_most = std::uint64_t{p.leaf.max_size} * kMaxLeavesPerSpan;
  const std::uint64_t fewest = (expected_size + span_most - 1) / span_most;
  const std::uint64_t most = expected_size == 0 ? 0 : expected_size / p.leaf.min_size + 1;
  if (count < fewest || count > most || t.leaf_count < count || t.leaf_count > most)
    return std::unexpected(fmt::format("{} отрезков не могут составить файл {} байт", count, expected_size));
  return std::pair{std::move(t), count};
}

}  // namespace

// Needs no more than the header's bytes, so the full length can be known while the spans are still
// on their way. Bytes after the header are ignored here.
std::expected<std::uint64_t, std::string> chunk_tree_length(std::string_view header, std::uint64_t expected_size) {
  auto h = read_tree_header(header, expected_size);
  if (!h) return std::unexpected(h.error());
  return kChunkTreeHeaderSize + h->second * kSpanRecordSize;
}

std::expected<ChunkTree, std::string> parse_chunk_tree(std::string_view s, std::uint64_t expected_size) {
  auto header = read_tree_header(s, expected_size);
  if (!header) return std::unexpected(header.error());
  ChunkTree t = std::move(header->first);
  const std::uint64_t count = header->second;
  const auto& p = t.params;
  // Exact equality refuses both truncated and trailing data. It stands before the resize so that
  // the count cannot claim more memory than the received bytes justify, and it keeps the loop's
  // reads in bounds.
  if (s.size() != kChunkTreeHeaderSize + count * kSpanRecordSize)
    return std::unexpected(std::string("длина дерева блоков не совпадает с числом отрезков"));
  t.spans.resize(count);
  std::uint64_t total = 0, leaves = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kChunkTreeHeaderSize + i * kSpanRecordSize;
    auto& r = t.spans[i];
    r.length = static_cast<std::uint32_t>(le::get(s, at, 4));
    r.leaves = static_cast<std::uint32_t>(le::get(s, at + 4, 4));
    std::memcpy(r.xxh128.data(), s.data() + at + 8, r.xxh128.size());
    // A leaf has at least one byte and at most max_size, which bounds the span's length from both
    // sides. The product is taken in 64 bits so that it cannot wrap.
    if (r.leaves == 0 || r.leaves > kMaxLeavesPerSpan || r.length < r.leaves ||
        r.length > std::uint64_t{r.leaves} * p.leaf.max_size)
      return std::unexpected(fmt::format("отрезок {} недопустимой длины {} из {} блоков", i, r.length, r.leaves));
    total += r.length;
    leaves += r.leaves;
    if (total > expected_size) return std::unexpected(std::string("отрезки дерева выходят за конец файла"));
  }
  if (total != expected_size) return std::unexpected(std::string("отрезки дерева не покрывают файл целиком"));
  // leaf_offsets adds up these per-span counts, so they must agree with the header's total.
  if (leaves != t.leaf_count) return std::unexpected(std::string("число блоков дерева не сходится"));
  return t;
}

// A span's hash is the XXH3-128 of its bytes, just as a chunk's is, so compare_with_index can run
// on the result and its matching_chunks then counts spans. The SHA-256 fields are left
// value-initialised and the chunk parameters are not copied from the tree.
ChunkIndex span_index(const ChunkTree& tree) {
  ChunkIndex out;
  out.file_size = tree.file_size;
  out.spans_only = true;
  out.chunks.reserve(tree.spans.size());
  for (const auto& s : tree.spans) out.chunks.push_back({s.length, s.xxh128, {}});
  return out;
}

// Before a header is read its leaf minimum is unknown, so the smallest one sane() accepts is
// assumed, with one leaf per span. A file of 1 MiB gives 1048576 / 256 + 1 = 4097 records.
std::uint64_t chunk_tree_size_limit(std::uint64_t file_size) {
  return kChunkTreeHeaderSize + (file_size / kLeafFloor + 1) * kSpanRecordSize;
}

// `s` must hold exactly this span's records, cut out at the position leaf_offsets gives.
std::expected<std::vector<LeafRecord>, std::string> parse_span_leaves(std::string_view s, const SpanRecord& span,
                                                                      const TreeParams& params) {
  if (s.size() != std::uint64_t{span.leaves} * kLeafRecordSize)
    return std::unexpected(std::string("записи блоков отрезка неполны"));
  std::vector<LeafRecord> out(span.leaves);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t at = i * kLeafRecordSize;
    out[i].length = static_cast<std::uint16_t>(le::get(s, at, 2));
    out[i].xxh64 = le::get(s, at + 2, 8);
    if (out[i].length == 0 || out[i].length > params.leaf.max_size)
      return std::unexpected(fmt::format("блок {} отрезка недопустимой длины {}", i, out[i].length));
    total += out[i].length;
  }
  // plan_tree_delta advances by leaf lengths inside an opened span, so a wrong sum would shift
  // every later piece.
  if (total != span.length) return std::unexpected(std::string("блоки не составляют отрезок"));
  return out;
}

// Positions are relative to the first leaf record, with the leaves in file order. At 10 bytes a
// record, spans of 3, 5 and 2 leaves start at 0, 30 and 80.
std::vector<std::uint64_t> leaf_offsets(const ChunkTree& tree) {
  std::vector<std::uint64_t> out;
  out.reserve(tree.spans.size());
  std::uint64_t at = 0;
  for (const auto& s : tree.spans) {
    out.push_back(at);
    at += std::uint64_t{s.leaves} * kLeafRecordSize;
  }
  return out;
}

// Each leaf is reported before the span that contains it. On an error or cancellation the visitor
// may already have received part of the file, so its results must then be discarded.
std::expected<void, std::string> scan_file_tree(const std::filesystem::path& path, const TreeParams& params,
                                                const TreeVisitor& visit, const std::function<bool()>& cancelled) {
  SpanHash hash;
  SpanRecord span;
  std::uint64_t span_start = 0;
  auto close_span = [&] {
    span.xxh128 = hash.finish();
    // The visitor gets a reference to a record that is reset right afterwards, so it must copy
    // what it keeps.
    if (visit.on_span) visit.on_span(span_start, span);
    span_start += span.length;
    span = {};
  };
  auto scanned = scan_file_chunks(
      path, params.leaf,
      [&](std::uint64_t offset, std::span<const std::byte> leaf) {
        if (visit.on_leaf) visit.on_leaf(offset, static_cast<std::uint32_t>(leaf.size()), leaf_xxh64(leaf));
        hash.update(leaf);
        span.length += static_cast<std::uint32_t>(leaf.size());
        ++span.leaves;
        // A leaf shorter than the minimum ends the file.
        if (leaf.size() >= params.leaf.min_size &&
            (span.leaves == kMaxLeavesPerSpan || ends_span(gear_hash_tail(leaf), params)))
          close_span();
      },
      cancelled);
  if (!scanned) return scanned;
  // Closes the last span when the file ended before a span cut. If the final leaf already closed
  // one, nothing is open, and an empty span, which parse_chunk_tree refuses, is avoided.
  if (span.leaves > 0) close_span();
  return {};
}

std::expected<BuiltTree, std::string> tree_file(const std::filesystem::path& path, const TreeParams& params) {
  BuiltTree out;
  out.tree.params = params;
  auto scanned = scan_file_tree(path, params,
                                {[&](std::uint64_t, std::uint32_t length, std::uint64_t key) {
                                   // The narrowing loses nothing while params.leaf.max_size stays
                                   // within 65535.
                                   out.leaves.push_back({static_cast<std::uint16_t>(length), key});
                                 },
                                 [&](std::uint64_t, const SpanRecord& span) {
                                   out.tree.spans.push_back(span);
                                   out.tree.file_size += span.length;
                                 }});
  if (!scanned) return std::unexpected(scanned.error());
  out.tree.leaf_count = out.leaves.size();
  return out;
}

// The indexes returned are the keys plan_tree_delta looks up in `leaves`; both calls need the same
// first_span and `old`.
std::vector<std::size_t> spans_to_open(const ChunkTree& tree, std::size_t first_span, const OldTree& old) {
  std::vector<std::size_t> out;
  for (std::size_t i = first_span; i < tree.spans.size(); ++i)
    if (!old.spans.contains(tree.spans[i].xxh128)) out.push_back(i);
  return out;
}

// The pieces cover the new file in order without gaps. Spans before first_span count towards
// neither local_bytes nor remote_bytes.
TreePlan plan_tree_delta(const ChunkTree& tree, std::size_t first_span, const OldTree& old,
                         const std::unordered_map<std::size_t, std::vector<LeafRecord>>& leaves) {
  TreePlan plan;
  std::uint64_t offset = 0;
  auto add = [&](std::uint32_t length, TreePiece::From from, std::uint64_t old_offset) {
    plan.pieces.push_back({offset, length, from, old_offset});
    if (from == TreePiece::From::Old) plan.local_bytes += length;
    if (from == TreePiece::From::Remote) {
      plan.remote_bytes += length;
      const ByteRange r{offset, offset + length - 1};
      // Range ends are inclusive. Remote pieces of 1000 and 500 bytes at offset 2000 become
      // 2000-2999, then 2000-3499, one range for two pieces; an old piece between them would keep
      // the ranges apart. A zero length would break the end's subtraction, and the parsers refuse
      // it.
      if (!plan.remote.empty() && plan.remote.back().last + 1 == r.first) plan.remote.back().last = r.last;
      else plan.remote.push_back(r);
    }
    offset += length;
  };
  for (std::size_t i = 0; i < tree.spans.size(); ++i) {
    const auto& s = tree.spans[i];
    if (i < first_span) {
      add(s.length, TreePiece::From::Kept, 0);
    } else if (auto it = old.spans.find(s.xxh128); it != old.spans.end()) {
      add(s.length, TreePiece::From::Old, it->second);
    } else if (auto lv = leaves.find(i); lv != leaves.end()) {
      for (const auto& l : lv->second) {
        if (auto ol = old.leaves.find(l.xxh64); ol != old.leaves.end()) add(l.length, TreePiece::From::Old, ol->second);
        else add(l.length, TreePiece::From::Remote, 0);
      }
    } else {
      // Without leaf records the whole span is downloaded, so missing leaves cost traffic but
      // leave the plan complete.
      add(s.length, TreePiece::From::Remote, 0);
    }
  }
  return plan;
}

}  // namespace launcher::patcher
