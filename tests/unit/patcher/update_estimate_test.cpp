/*
 * Checks the estimate shown before an update: how many files are outdated, how many bytes they
 * cost to download, and the sentence that says so. A file costs its full size, or its compressed
 * size if one is stated, or its delta if that is smaller still. The delta figures are passed in as
 * a map by path, and delta_bytes_for works out such a figure from an old copy and the chunk index
 * of the new file. The resulting count and bytes then go to estimate_text and estimate_status for
 * the wording.
 */
#include "patcher/update_estimate.h"

#include <gtest/gtest.h>

#include <map>

#include "core/messages.h"
#include "patcher/delta/chunk_scan.h"
#include "support/patcher_fixtures.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {

// Only the size and compression vary; the hash is filler. The entries made here share one path, so
// tests that look up a delta by path must give them names of their own.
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
  // The first number expected is the count of files, the second the bytes. Two files of 100 bytes
  // and 3 MiB give 2 and 3,145,828; an empty file adds 1 to the count and nothing to the bytes.
  const Case cases[] = {
      {"nothing", {}, {0, 0}},
      {"whole files", {entry(100), entry(3 << 20)}, {2, 100 + (3u << 20)}},
      {"a compressed file costs its compressed size", {entry(1000, true, 300)}, {1, 300}},
      {"compressed without a stated size: its size", {entry(1000, true)}, {1, 1000}},
      {"an empty file is still a file", {entry(0)}, {1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_update(c.outdated), c.expected) << c.name;
}

// A delta replaces the cost of its file only when it is smaller than what would be downloaded
// otherwise. It never changes the count, which stays 3 in these rows.
TEST(UpdateEstimate, AFileWithADeltaCostsTheDeltaWhenItIsLess) {
  auto named = [](std::string path, std::uint64_t size, bool compressed = false,
                  std::optional<std::uint64_t> packed = std::nullopt) {
    auto e = entry(size, compressed, packed);
    e.path = std::move(path);
    return e;
  };
  struct Case {
    const char* name;
    std::map<std::string, std::uint64_t> delta;
    UpdateEstimate expected;
  };
  // Without deltas these cost 8 MiB, 2 MiB (the compressed size, not 6 MiB) and 100 bytes,
  // 10,485,860 in all.
  const std::vector<FileEntry> outdated = {named("big.pak", 8u << 20), named("packed.pak", 6u << 20, true, 2u << 20),
                                           named("new.ini", 100)};
  // A delta of 0 is a real figure, not a missing one: big.pak then costs nothing, and 4096 + 0 +
  // 100 remain. The 3 MiB delta of packed.pak is below its full 6 MiB but above the 2 MiB
  // compressed copy, so it is not used.
  const Case cases[] = {
      {"no delta known", {}, {3, (8u << 20) + (2u << 20) + 100}},
      {"the delta of one file", {{"big.pak", 65536}}, {3, 65536 + (2u << 20) + 100}},
      {"a delta beside a compressed copy", {{"packed.pak", 4096}, {"big.pak", 0}}, {3, 4096 + 100}},
      {"a delta no smaller than the compressed copy is not taken",
       {{"packed.pak", 3u << 20}},
       {3, (8u << 20) + (2u << 20) + 100}},
      {"a path that is not outdated changes nothing", {{"other.pak", 1}}, {3, (8u << 20) + (2u << 20) + 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_update(outdated, c.delta), c.expected) << c.name;
}

// What the delta of a changed file would fetch, from its real old copy.
TEST(UpdateEstimate, DeltaBytesComeFromTheChunksTheOldCopyLacks) {
  launcher::test::TempDir tmp;
  std::string next = test::random_bytes(1 << 20, 31);
  // The old copy starts out equal to the new one. XOR with a non-zero value then changes each byte
  // of the range, so exactly 4096 bytes differ and the rest can be reused.
  std::string old = next;
  // 4 KiB changed in the middle.
  for (std::size_t i = 0; i < 4096; ++i) old[500000 + i] = static_cast<char>(old[500000 + i] ^ 0x5a);
  test::write_file(tmp.path() / "next.pak", next);
  test::write_file(tmp.path() / "old.pak", old);
  // The index describes the new file; the old copies below are measured against it.
  const auto index = index_file(tmp.path() / "next.pak");
  ASSERT_TRUE(index) << index.error();

  // A file compared with itself lacks no chunk, so the delta is 0 rather than absent.
  const auto same = delta_bytes_for(tmp.path() / "next.pak", *index);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, 0u);
  const auto changed = delta_bytes_for(tmp.path() / "old.pak", *index);
  ASSERT_TRUE(changed);
  // Chunks are fetched whole, so the cost is at least the 4096 changed bytes. The upper bound is
  // 262,144, a quarter of the file, which leaves room for where the chunk borders fall.
  EXPECT_GE(*changed, 4096u);
  EXPECT_LE(*changed, 4 * 64u * 1024);  // the chunks around the change, at most a few of the largest
  test::write_file(tmp.path() / "unrelated.pak", test::random_bytes(1 << 20, 32));
  // With no chunk in common the delta is the whole new file, 1,048,576 bytes.
  EXPECT_EQ(delta_bytes_for(tmp.path() / "unrelated.pak", *index), std::optional<std::uint64_t>(1u << 20));
  // An old copy that cannot be read gives no figure at all, which keeps it apart from an unrelated
  // copy that costs the full size.
  EXPECT_FALSE(delta_bytes_for(tmp.path() / "missing.pak", *index));
}

TEST(UpdateEstimate, TextSaysUpToDateOrHowMuchInThePluralFormOfTheCount) {
  struct Case {
    const char* language;
    UpdateEstimate estimate;
    const char* text;
  };
  // Sizes use steps of 1024, so 1536 bytes are 1.50 KB. The Russian and Ukrainian rows cover three
  // plural forms: 1 and 21 take the singular, 3 and 22 the second form, 5, 11 and 25 the third. 11
  // is the trap, as it ends in 1 but is not singular.
  const Case cases[] = {
      {"en", {0, 0}, "Up to date"},
      {"en", {1, 1536}, "Update available: 1 file, 1.50 KB to download"},
      {"en", {3, 5u << 20}, "Update available: 3 files, 5.00 MB to download"},
      {"ru", {1, 1536}, "Доступно обновление: 1 файл, к загрузке 1.50 KB"},
      {"ru", {3, 1536}, "Доступно обновление: 3 файла, к загрузке 1.50 KB"},
      {"ru", {5, 1536}, "Доступно обновление: 5 файлов, к загрузке 1.50 KB"},
      {"ru", {11, 1536}, "Доступно обновление: 11 файлов, к загрузке 1.50 KB"},
      {"ru", {21, 1536}, "Доступно обновление: 21 файл, к загрузке 1.50 KB"},
      {"uk", {22, 1536}, "Доступне оновлення: 22 файли, до завантаження 1.50 KB"},
      {"uk", {25, 1536}, "Доступне оновлення: 25 файлів, до завантаження 1.50 KB"},
      {"es", {1, 1536}, "Actualización disponible: 1 archivo, 1.50 KB por descargar"},
      {"pt", {2, 1536}, "Atualização disponível: 2 arquivos, 1.50 KB para baixar"},
      {"el", {1, 1536}, "Διαθέσιμη ενημέρωση: 1 αρχείο, 1.50 KB για λήψη"},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_text(c.language, c.estimate), c.text) << c.language;

  // The window gets the key with its values, to show in the language of the moment.
  const auto status = estimate_status("en", {2, 2048});
  EXPECT_EQ(status.text, "Update available: 2 files, 2.00 KB to download");
  EXPECT_EQ(status.key, "launcherStartupUpdateAvailable");
  // The values are compared as an ordered list of strings. "count" and "files" both carry the
  // number of files, and the size is already formatted.
  const std::vector<std::pair<std::string, std::string>> values = {{"count", "2"}, {"files", "2"}, {"size", "2.00 KB"}};
  EXPECT_EQ(status.values, values);
  // With no outdated files another key is chosen, not the same one with a zero in it.
  EXPECT_EQ(estimate_status("ru", {0, 0}).key, "launcherStartupUpToDate");
}

}  // namespace
}  // namespace launcher::patcher
