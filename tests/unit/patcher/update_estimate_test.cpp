#include "patcher/update_estimate.h"

#include <gtest/gtest.h>

namespace launcher::patcher {
namespace {

FileEntry entry(std::uint64_t size, bool compressed = false, std::optional<std::uint64_t> packed = std::nullopt) {
  FileEntry e;
  e.path = "f.bin";
  e.size = size;
  e.sha256 = std::string(64, 'a');
  e.compressed = compressed;
  e.compressed_size = packed;
  return e;
}

TEST(UpdateEstimate, CountsFilesAndTheBytesTheyCostOnTheWire) {
  struct Case {
    const char* name;
    std::vector<FileEntry> outdated;
    UpdateEstimate expected;
  };
  const Case cases[] = {
      {"nothing", {}, {0, 0}},
      {"whole files", {entry(100), entry(3 << 20)}, {2, 100 + (3u << 20)}},
      {"a compressed file costs its compressed size", {entry(1000, true, 300)}, {1, 300}},
      {"compressed without a stated size: its size", {entry(1000, true)}, {1, 1000}},
      {"an empty file is still a file", {entry(0)}, {1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_update(c.outdated), c.expected) << c.name;
}

TEST(UpdateEstimate, TextSaysUpToDateOrHowMuch) {
  EXPECT_EQ(estimate_text("en", {0, 0}), "Up to date");
  EXPECT_EQ(estimate_text("en", {3, 5u << 20}), "Update available: 3 files, 5.00 MB to download");
  EXPECT_EQ(estimate_text("ru", {1, 1536}), "Доступно обновление: файлов 1, к загрузке 1.50 KB");
}

}  // namespace
}  // namespace launcher::patcher
