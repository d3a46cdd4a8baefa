/*
 * Tests a two-level description of a file, in which leaves are grouped into spans and both are
 * keyed by hashes of their bytes. The first three tests write content to a temporary directory and
 * build a tree with tree_of; the tree is parsed on its own, while the leaf records picked out by
 * span_leaves are parsed against their span's record. The last test plans a download from a
 * hand-made tree, so its pieces and ranges can be worked out by hand.
 */
#include "patcher/delta/chunk_tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "patcher/delta/chunk_scan.h"
#include "support/patcher_fixtures.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {

std::span<const std::byte> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// A failed build is a non-fatal failure: the error is printed and the caller goes on with an empty
// tree.
BuiltTree tree_of(const std::filesystem::path& dir, const std::string& name, std::string_view content) {
  test::write_file(dir / name, content);
  auto built = tree_file(dir / name);
  EXPECT_TRUE(built) << (built ? "" : built.error());
  return built ? *built : BuiltTree{};
}

// The leaves of span i, as the leaves file holds them.
std::string span_leaves(const BuiltTree& b, std::size_t i) {
  // at[i] is a byte position in the serialized leaves, not a leaf index, so it goes straight to
  // substr.
  const auto at = leaf_offsets(b.tree);
  return serialize_leaves(b.leaves).substr(at[i], std::size_t{b.tree.spans[i].leaves} * kLeafRecordSize);
}

TEST(ChunkTree, FilesRoundTripAndTileTheFile) {
  launcher::test::TempDir dir;
  const std::string content = test::random_bytes(3u << 20, 5);
  const auto b = tree_of(dir.path(), "pack.bin", content);
  ASSERT_GT(b.tree.spans.size(), 8u);
  EXPECT_EQ(b.tree.file_size, content.size());
  EXPECT_EQ(b.tree.leaf_count, b.leaves.size());
  const std::string bytes = serialize_chunk_tree(b.tree);
  EXPECT_EQ(chunk_tree_length(std::string_view(bytes).substr(0, kChunkTreeHeaderSize), content.size()), bytes.size());
  EXPECT_LE(bytes.size(), chunk_tree_size_limit(content.size()));
  auto parsed = parse_chunk_tree(bytes, content.size());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, b.tree);
  // Every span's leaves read back, and each span's key and each leaf's key
  // are those of its bytes.
  std::uint64_t offset = 0;
  // b.leaves is one flat list in file order, so first_leaf + k turns leaf k of a span into its
  // place there. After a first span of 40 leaves, leaf 3 of the second span is b.leaves[43].
  std::size_t first_leaf = 0;
  for (std::size_t i = 0; i < b.tree.spans.size(); ++i) {
    const auto& s = b.tree.spans[i];
    auto leaves = parse_span_leaves(span_leaves(b, i), s, b.tree.params);
    ASSERT_TRUE(leaves) << leaves.error();
    std::uint64_t at = offset;
    for (std::size_t k = 0; k < leaves->size(); ++k) {
      EXPECT_EQ((*leaves)[k], b.leaves[first_leaf + k]);
      EXPECT_EQ((*leaves)[k].xxh64, leaf_xxh64(bytes_of(std::string_view(content).substr(at, (*leaves)[k].length))));
      at += (*leaves)[k].length;
    }
    // A span's key hashes the span's own bytes, not its leaves' keys, so it can be compared with a
    // piece of a file without cutting leaves.
    EXPECT_EQ(s.xxh128, chunk_xxh128(bytes_of(std::string_view(content).substr(offset, s.length)))) << i;
    first_leaf += leaves->size();
    offset += s.length;
  }
  EXPECT_EQ(offset, content.size());
  // The spans' average is about 2^span_bits leaves.
  const double per_span = static_cast<double>(b.leaves.size()) / static_cast<double>(b.tree.spans.size());
  EXPECT_GT(per_span, 12);
  EXPECT_LT(per_span, 80);
  // The spans as an index to compare a file with.
  const auto view = span_index(b.tree);
  EXPECT_TRUE(view.spans_only);
  ASSERT_EQ(view.chunks.size(), b.tree.spans.size());
  auto compared = compare_with_index(dir.path() / "pack.bin", view);
  ASSERT_TRUE(compared) << compared.error();
  EXPECT_EQ(compared->matching_chunks, b.tree.spans.size());
  EXPECT_EQ(compared->sha256, test::sha256_hex(content));
}

TEST(ChunkTree, AnEditChangesOnlyTheSpansAndLeavesAroundIt) {
  launcher::test::TempDir dir;
  const std::string v1 = test::random_bytes(4u << 20, 9);
  std::string v2 = v1;
  // Each edit works on v2 as the earlier ones left it, so offsets drift: the erase at 2,500,000
  // hits byte 2,497,000 of v1, and the changed range starts at byte 3,298,500 of v1. XOR with 0x5a
  // alters each of the 700 bytes and keeps the length.
  v2.insert(1'000'000, test::random_bytes(3000, 10));                                           // inserted
  v2.erase(2'500'000, 1500);                                                                    // removed
  for (std::size_t i = 3'300'000; i < 3'300'700; ++i) v2[i] = static_cast<char>(v2[i] ^ 0x5a);  // changed
  const auto a = tree_of(dir.path(), "v1", v1);
  const auto b = tree_of(dir.path(), "v2", v2);
  // Keys are compared without offsets, so a span that was merely moved by the edits counts as old.
  std::set<ChunkKey> old_spans;
  for (const auto& s : a.tree.spans) old_spans.insert(s.xxh128);
  std::set<std::uint64_t> old_leaves;
  for (const auto& l : a.leaves) old_leaves.insert(l.xxh64);
  std::size_t new_spans = 0;
  for (const auto& s : b.tree.spans)
    if (!old_spans.contains(s.xxh128)) ++new_spans;
  std::uint64_t new_leaf_bytes = 0;
  for (const auto& l : b.leaves)
    if (!old_leaves.contains(l.xxh64)) new_leaf_bytes += l.length;
  // Three edits: at most two spans each, and the leaves around them.
  EXPECT_GE(new_spans, 3u);
  EXPECT_LE(new_spans, 6u);
  // The 3000 inserted and 700 changed bytes must lie in new leaves; the removal adds no bytes of
  // its own. The upper bound of 52,852 leaves 49,152 bytes for unchanged data that shares leaves
  // with the edits.
  EXPECT_GE(new_leaf_bytes, 3000u + 700u);
  EXPECT_LE(new_leaf_bytes, 3000u + 700u + 6u * 8192u);
}

TEST(ChunkTree, BrokenTreeFilesAreRefusedWithWhatIsWrong) {
  launcher::test::TempDir dir;
  const std::string content = test::random_bytes(1u << 20, 3);
  const auto b = tree_of(dir.path(), "pack.bin", content);
  const std::string good = serialize_chunk_tree(b.tree);
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  const std::size_t span0 = kChunkTreeHeaderSize;
  // Offsets used below: version 4, leaf average 12, leaf maximum 16, span bits 20, span count 32,
  // leaf count 36; a span record holds its length and, 4 bytes later, its leaf count. Whole
  // messages are compared, which pins the check that fires: span 0 shortened by one byte passes by
  // itself and fails only in the sum.
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t size;
    std::string error;
  } cases[] = {
      {"not a tree", "LCHX" + good.substr(4), content.size(), "не дерево блоков"},
      {"short", good.substr(0, 20), content.size(), "не дерево блоков"},
      {"version", good.substr(0, 4) + '\x09' + good.substr(5), content.size(), "неизвестная версия дерева блоков 9"},
      {"leaf avg not a power of two", put32(good, 12, 3000), content.size(), "недопустимые параметры дерева блоков"},
      {"leaf max past 16 bits", put32(good, 16, 70000), content.size(), "недопустимые параметры дерева блоков"},
      {"no span bits", put32(good, 20, 0), content.size(), "недопустимые параметры дерева блоков"},
      {"other size", good, content.size() + 1,
       fmt::format("дерево блоков описывает файл {} байт, в манифесте {} байт", content.size(), content.size() + 1)},
      {"too many spans", put32(good, 32, 1u << 30), content.size(),
       fmt::format("{} отрезков не могут составить файл {} байт", 1u << 30, content.size())},
      {"cut short", good.substr(0, good.size() - 1), content.size(),
       "длина дерева блоков не совпадает с числом отрезков"},
      {"a span of no leaves", put32(good, span0 + 4, 0), content.size(),
       fmt::format("отрезок 0 недопустимой длины {} из 0 блоков", b.tree.spans[0].length)},
      {"a span longer than its leaves allow", put32(good, span0, 1u << 30), content.size(),
       fmt::format("отрезок 0 недопустимой длины {} из {} блоков", 1u << 30, b.tree.spans[0].leaves)},
      {"spans short of the end", put32(good, span0, b.tree.spans[0].length - 1), content.size(),
       "отрезки дерева не покрывают файл целиком"},
      {"spans past the end", put32(good, span0, b.tree.spans[0].length + 1), content.size(),
       "отрезки дерева выходят за конец файла"},
      {"leaf count off", put32(good, 36, static_cast<std::uint32_t>(b.tree.leaf_count + 1)), content.size(),
       "число блоков дерева не сходится"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_chunk_tree(c.bytes, c.size);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
  // The leaves of a span: exactly its count, lengths adding up to it.
  const auto& s0 = b.tree.spans[0];
  const std::string leaves = span_leaves(b, 0);
  std::string zero_length = leaves;
  // A leaf record starts with a 16-bit length, low byte first, so clearing two bytes makes leaf 0
  // empty and leaves its hash alone.
  zero_length[0] = zero_length[1] = '\0';
  std::string longer = leaves;
  const auto first =
      static_cast<std::uint16_t>(static_cast<unsigned char>(leaves[0]) | (static_cast<unsigned char>(leaves[1]) << 8));
  const auto bumped = static_cast<std::uint16_t>(first + 1);
  std::memcpy(longer.data(), &bumped, 2);
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } leaf_cases[] = {
      {"one record short", leaves.substr(0, leaves.size() - kLeafRecordSize), "записи блоков отрезка неполны"},
      {"a leaf of no bytes", zero_length, "блок 0 отрезка недопустимой длины 0"},
      {"lengths past the span", longer, "блоки не составляют отрезок"},
  };
  for (const auto& c : leaf_cases) {
    auto parsed = parse_span_leaves(c.bytes, s0, b.tree.params);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
}

TEST(ChunkTree, ThePlanTakesWhatTheOldCopyHoldsAndAsksForTheRest) {
  // Four spans: 0 kept in the temporary file, 1 found whole in the old copy,
  // 2 opened (its first and last leaves in the old copy), 3 opened with no
  // leaves at hand (all of it from the server).
  ChunkTree tree;
  tree.file_size = 100 + 200 + 60 + 50;
  // Each entry is length, leaf count and key. The lengths add up to 410 and the leaf counts to 7,
  // matching the two totals.
  tree.spans = {{100, 1, ChunkKey{1}}, {200, 2, ChunkKey{2}}, {60, 3, ChunkKey{3}}, {50, 1, ChunkKey{4}}};
  tree.leaf_count = 7;
  OldTree old;
  old.spans = {{ChunkKey{2}, 5000}, {ChunkKey{1}, 9000}};
  old.leaves = {{21, 7000}, {23, 8000}};
  // Leaves of span 2 by length and key: 20 + 15 + 25 = 60, the span's length. Keys 21 and 23 are
  // in the old copy, 22 is not.
  const std::unordered_map<std::size_t, std::vector<LeafRecord>> leaves = {{2, {{20, 21}, {15, 22}, {25, 23}}}};
  using F = TreePiece::From;
  const auto plan = plan_tree_delta(tree, 1, old, leaves);
  // A piece is its offset in the new file, length, source and offset in the old copy, which is 0
  // for kept and remote pieces.
  const std::vector<TreePiece> want = {
      {0, 100, F::Kept, 0},    {100, 200, F::Old, 5000}, {300, 20, F::Old, 7000},
      {320, 15, F::Remote, 0}, {335, 25, F::Old, 8000},  {360, 50, F::Remote, 0},
  };
  EXPECT_EQ(plan.pieces, want);
  // Both ends of a range are inclusive: 320 to 334 is the 15-byte leaf 22. The 100 kept bytes
  // count as neither local nor remote, so 245 + 65 + 100 = 410.
  EXPECT_EQ(plan.remote, (std::vector<ByteRange>{{320, 334}, {360, 409}}));
  EXPECT_EQ(plan.local_bytes, 200u + 20u + 25u);
  EXPECT_EQ(plan.remote_bytes, 15u + 50u);
  // Only the spans past the kept ones that the old copy lacks are opened
  // (span 0 is in the old copy too, but kept).
  EXPECT_EQ(spans_to_open(tree, 1, old), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(spans_to_open(tree, 0, old), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(spans_to_open(tree, 0, OldTree{}), (std::vector<std::size_t>{0, 1, 2, 3}));
  // Touching remote pieces merge.
  const auto none = plan_tree_delta(tree, 0, OldTree{}, {});
  // No leaves are passed, so each span is one remote piece, and the four that touch become a
  // single range.
  EXPECT_EQ(none.remote, (std::vector<ByteRange>{{0, 409}}));
  EXPECT_EQ(none.local_bytes, 0u);
}

}  // namespace
}  // namespace launcher::patcher
