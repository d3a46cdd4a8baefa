#include "patcher/delta/chunk_index_source.h"

#include <gtest/gtest.h>

#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

ChunkIndex index_of_size(std::uint32_t chunks) {
  ChunkIndex idx;
  idx.params = {1024, 4096, 16384};
  for (std::uint32_t i = 0; i < chunks; ++i) {
    ChunkRecord r;
    r.length = 4096;
    r.xxh128.fill(static_cast<std::uint8_t>(i));
    idx.chunks.push_back(r);
    idx.file_size += r.length;
  }
  return idx;
}

TEST(VerifiedChunkIndex, OnlyTheSignedIndexOfTheFileIsRead) {
  const auto bytes = serialize_chunk_index(index_of_size(3));
  const auto digest = test::sha256_hex(bytes);
  const auto good = verified_chunk_index(bytes, digest, 3 * 4096);
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_EQ(*good, index_of_size(3));
  EXPECT_EQ(verified_chunk_index(bytes, test::sha256_hex("another index"), 3 * 4096).error(),
            "индекс блоков не совпадает с подписанным манифестом");
  EXPECT_EQ(verified_chunk_index(bytes, digest, 3 * 4096 + 1).error(),
            "индекс блоков: индекс блоков описывает файл 12288 байт, в манифесте 12289 байт");
}

TEST(ChunkIndexStore, HoldsIndexesWithinItsBudgetAndHandsEachOutOnce) {
  const auto small = std::make_shared<const ChunkIndex>(index_of_size(10));
  const auto large = std::make_shared<const ChunkIndex>(index_of_size(1000));
  ChunkIndexStore store(sizeof(ChunkIndex) * 2 + 100 * sizeof(ChunkRecord));
  EXPECT_TRUE(store.put("a", small));
  EXPECT_FALSE(store.put("b", large));  // over the budget: fetched again when needed
  EXPECT_FALSE(store.put("c", nullptr));
  EXPECT_EQ(store.take("b"), nullptr);
  EXPECT_EQ(store.take("a"), small);
  EXPECT_EQ(store.take("a"), nullptr);
  // What was taken out frees its share of the budget.
  EXPECT_TRUE(store.put("d", small));
  EXPECT_TRUE(store.put("e", std::make_shared<const ChunkIndex>(index_of_size(10))));
  // An index marked unusable stays so for the store's life.
  EXPECT_FALSE(store.unusable("f"));
  store.mark_unusable("f");
  EXPECT_TRUE(store.unusable("f"));
  EXPECT_FALSE(store.unusable("a"));
}

}  // namespace
}  // namespace launcher::patcher
