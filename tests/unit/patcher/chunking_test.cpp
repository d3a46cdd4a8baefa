/*
 * Checks how content decides where a file is cut into chunks, how the chunks are stored as an
 * index, and how an index and an old copy become a download plan. Cutting is tested on generated
 * bytes through cuts, which feeds a StreamChunker and records where chunks end. The scan and
 * comparison tests index a file on disk and then read edited copies against that index. The format
 * and planning tests use sample_index, whose 13123 bytes in three chunks explain the literal
 * numbers in their tables.
 */
#include "patcher/delta/chunking.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/delta_download.h"
#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

std::vector<std::byte> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::byte> out(n);
  for (auto& b : out) b = static_cast<std::byte>(rng() & 0xff);
  return out;
}

// Offsets of every cut of `data`, fed in pieces of `piece` bytes.
std::vector<std::uint64_t> cuts(const std::vector<std::byte>& data, const ChunkParams& p, std::size_t piece) {
  std::vector<std::uint64_t> out;
  StreamChunker chunker(p);
  auto emit = [&](std::span<const std::byte> c, std::uint64_t offset) { out.push_back(offset + c.size()); };
  // piece must be above 0, or the loop would never move on.
  for (std::size_t at = 0; at < data.size(); at += piece)
    chunker.feed(std::span<const std::byte>(data).subspan(at, std::min(piece, data.size() - at)), emit);
  // Hands over the tail that feed still holds; without it the last end would fall short of the
  // data.
  chunker.finish(emit);
  return out;
}

TEST(ChunkLength, StaysWithinTheBounds) {
  const ChunkParams p{1024, 4096, 16384};
  const auto data = random_bytes(1 << 20, 1);
  const auto ends = cuts(data, p, data.size());
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back(), data.size());
  std::uint64_t prev = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto len = ends[i] - prev;
    EXPECT_LE(len, p.max_size);
    // The last chunk ends with the data, not at a cut, so it alone may be shorter than the
    // minimum.
    if (i + 1 < ends.size()) { EXPECT_GE(len, p.min_size); }
    prev = ends[i];
  }
  // Around the average: neither every cut at the minimum nor at the maximum.
  const double mean = static_cast<double>(data.size()) / static_cast<double>(ends.size());
  EXPECT_GT(mean, 2000);
  EXPECT_LT(mean, 9000);
  // Short inputs: one chunk of their length.
  const struct { std::size_t size; } shorts[] = {{0}, {1}, {1023}, {1024}};
  // With no more than the minimum left there is no place to cut, so the whole input is one chunk;
  // empty input gives 0.
  for (const auto& c : shorts)
    EXPECT_EQ(chunk_length(std::span<const std::byte>(data).first(c.size), p), c.size) << c.size;
}

TEST(ChunkLength, CutsDoNotDependOnHowTheStreamArrives) {
  const ChunkParams p{1024, 4096, 16384};
  const auto data = random_bytes(300000, 2);
  const auto whole = cuts(data, p, data.size());
  // One-byte pieces put an arrival boundary between every two bytes, while 65536 is four maximum
  // chunks, so a single feed must emit several.
  for (std::size_t piece : {1u, 7u, 4096u, 65536u}) EXPECT_EQ(cuts(data, p, piece), whole) << piece;
}

TEST(ChunkLength, AnEditMovesOnlyTheCutsNearIt) {
  const ChunkParams p{1024, 4096, 16384};
  const auto base = random_bytes(400000, 3);
  const struct {
    const char* name;
    std::size_t at;
    std::ptrdiff_t shift;  // bytes inserted (>0) or removed (<0)
  } cases[] = {{"insert 100", 150000, 100}, {"remove 333", 150000, -333}, {"insert 1 at start", 0, 1}};
  for (const auto& c : cases) {
    auto changed = base;
    if (c.shift > 0) {
      const auto extra = random_bytes(static_cast<std::size_t>(c.shift), 9);
      changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(c.at), extra.begin(), extra.end());
    } else {
      // shift is negative here, so subtracting it moves the end forward: 150000 - (-333) = 150333.
      changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(c.at),
                    changed.begin() + static_cast<std::ptrdiff_t>(c.at) - c.shift);
    }
    const auto a = cuts(base, p, base.size());
    // Cuts of the changed data are moved back to base positions. A base cut at 200000 lands at
    // 199667 after the removal; the cast of -333 wraps in 64 bits and subtracting it adds 333,
    // giving 200000 again.
    std::set<std::uint64_t> shifted;
    for (const auto end : cuts(changed, p, changed.size()))
      if (end > c.at + 20000) shifted.insert(end - static_cast<std::uint64_t>(c.shift));
    std::size_t after = 0, kept = 0;
    for (const auto end : a) {
      // The first 20000 bytes after the edit are left for the cuts to fall back into step. The
      // extra 16384, one maximum chunk, keeps the base cuts compared here clear of the filter
      // above, since a removal shifts their counterparts down.
      if (end <= c.at + 20000 + 16384) continue;
      ++after;
      kept += shifted.contains(end);
    }
    // Without this a case with no cuts left to compare would pass as 0 == 0.
    ASSERT_GT(after, 30u) << c.name;
    EXPECT_EQ(kept, after) << c.name;
  }
}

// The cut points are part of the index format: a client that cut an old copy
// differently from the publisher would find none of its chunks. Fixed input
// (random bytes, a run of zeros, a repeating text) and its cuts as published.
std::vector<std::byte> golden_input() {
  // The published offsets depend on every value here: the seed, the top byte of each draw
  // (random_bytes takes the low one), the two ranges, and the text with its phase, which follows
  // the absolute index i.
  std::mt19937_64 rng(2024);
  std::vector<std::byte> d(std::size_t{1} << 21);
  for (auto& b : d) b = static_cast<std::byte>(rng() >> 56);
  std::fill(d.begin() + 600000, d.begin() + 800000, std::byte{0});
  const std::string_view text = "harbour row 17, reward 40 silver; ";
  for (std::size_t i = 1200000; i < 1400000; ++i) d[i] = static_cast<std::byte>(text[i % text.size()]);
  return d;
}

TEST(ChunkLength, CutsMatchThePublishedOnes) {
  const auto data = golden_input();
  // The runs show in the table: chunks inside the zeros or the repeated text find no content cut
  // and reach the maximum, so 594191, 659727, 725263 and 790799 lie 65536 apart, as do the cuts
  // from 1185517 to 1382125. The last entry is the input's length, 2097152.
  const std::vector<std::uint64_t> published = {
      28226,   32860,   41542,   75319,   88170,   105008,  160130,  180255,  217356,  236120,  249764,  276103,
      282011,  308946,  332486,  342623,  380170,  384694,  404042,  428627,  458408,  481842,  486707,  498588,
      513529,  541714,  562084,  578576,  594191,  659727,  725263,  790799,  815415,  838478,  857965,  892703,
      910509,  936883,  945059,  951162,  972218,  984166,  1005840, 1025870, 1031805, 1057795, 1079690, 1096364,
      1100597, 1124910, 1142720, 1151396, 1168714, 1185517, 1251053, 1316589, 1382125, 1408165, 1426654, 1446124,
      1466118, 1483697, 1509461, 1534980, 1555135, 1577612, 1597851, 1615208, 1626145, 1644210, 1660485, 1666797,
      1673821, 1693450, 1714438, 1737295, 1778276, 1793612, 1824810, 1841325, 1858654, 1865800, 1885250, 1909716,
      1921665, 1950339, 1956964, 1998244, 2023206, 2069043, 2073744, 2097152};
  for (std::size_t piece : {data.size(), std::size_t{65536}, std::size_t{1000}})
    EXPECT_EQ(cuts(data, ChunkParams{}, piece), published) << piece;
  // chunk_length, one chunk after the other, is the reference the stream follows.
  std::vector<std::uint64_t> one_by_one;
  // Each call sees all the remaining data and returns the next length; at moves by it inside
  // push_back, so the stored value is the chunk's end.
  for (std::uint64_t at = 0; at < data.size();)
    one_by_one.push_back(at += chunk_length(std::span<const std::byte>(data).subspan(at), ChunkParams{}));
  EXPECT_EQ(one_by_one, published);
  // Smaller parameters: their count and a checksum of the offsets.
  const auto small = cuts(data, ChunkParams{1024, 4096, 16384}, data.size());
  // Multiplying by 31 before adding makes the result depend on the order of the offsets as well as
  // their values. The modulus keeps sum below 2^30, so the product fits in 64 bits.
  std::uint64_t sum = 0;
  for (const auto end : small) sum = (sum * 31 + end) % 1000000007;
  EXPECT_EQ(small.size(), 354u);
  EXPECT_EQ(sum, 198825101u);
}

// The scan of an old copy skips the rolling hash where the copy follows the
// index, and still finds every chunk a full scan finds, at the same offsets.
TEST(ScanOldCopy, FindsWhatAFullScanFinds) {
  test::TempDir tmp;
  const auto base = random_bytes(3 << 20, 4);
  const auto noise = random_bytes(70000, 5);
  // base with, at `at`, `shift` bytes of noise inserted (> 0), -shift bytes
  // removed (< 0) or 30000 bytes overwritten with noise (0). Built by
  // concatenation: GCC 12 at -O3 takes an erase here for an overflow.
  auto edited = [&](std::size_t at, std::ptrdiff_t shift) {
    // Shift 0 sets both to 30000, so bytes are replaced and the length stays; 5000 gives 5000
    // added and none dropped; -70000 gives none added and 70000 dropped. added must not exceed the
    // 70000 bytes of noise.
    const auto added = static_cast<std::size_t>(shift > 0 ? shift : shift == 0 ? 30000 : 0);
    const auto dropped = static_cast<std::size_t>(shift < 0 ? -shift : shift == 0 ? 30000 : 0);
    std::vector<std::byte> v(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at));
    v.insert(v.end(), noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(added));
    v.insert(v.end(), base.begin() + static_cast<std::ptrdiff_t>(at + dropped), base.end());
    return v;
  };
  const struct {
    const char* name;
    std::vector<std::byte> copy;  // the old copy; the index is base's
  } cases[] = {
      {"the same file", base},
      {"bytes changed", edited(1000000, 0)},
      {"bytes inserted", edited(2000000, 5000)},
      {"bytes removed", edited(500000, -70000)},
      {"inserted at the start", edited(0, 17)},
      {"cut short", std::vector<std::byte>(base.begin(), base.begin() + 2500000)},
      {"unrelated", random_bytes(1 << 20, 6)},
  };
  const auto to_string = [](const std::vector<std::byte>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size());
  };
  test::write_file(tmp.path() / "new", to_string(base));
  const auto index = index_file(tmp.path() / "new");
  ASSERT_TRUE(index.has_value()) << index.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tmp.path() / "old";
    test::write_file(path, to_string(c.copy));
    std::vector<std::pair<std::uint64_t, ChunkKey>> full, quick;
    ASSERT_TRUE(scan_file_chunks(path, index->params, [&](std::uint64_t at, std::span<const std::byte> chunk) {
                  full.emplace_back(at, chunk_xxh128(chunk));
                }).has_value());
    ASSERT_TRUE(scan_old_copy(path, *index, [&](std::uint64_t at, const ChunkKey& key) {
                  quick.emplace_back(at, key);
                }).has_value());
    // Order, offsets and count must all agree, even for the unrelated copy, where the quick scan
    // has to report chunks that the index lacks.
    EXPECT_EQ(quick, full);
  }
}

TEST(CompareWithIndex, StopsAtTheFirstChunkThatDiffersAndHashesOnlyAFileThatMatches) {
  test::TempDir tmp;
  const auto base = random_bytes(1 << 20, 7);
  const auto to_string = [](const std::vector<std::byte>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size());
  };
  const auto path = tmp.path() / "copy";
  test::write_file(path, to_string(base));
  const auto index = index_file(path);
  ASSERT_TRUE(index.has_value()) << index.error();
  ASSERT_GT(index->chunks.size(), 10u);
  // The offset of chunk k.
  auto start_of = [&](std::size_t k) {
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < k; ++i) at += index->chunks[i].length;
    return static_cast<std::size_t>(at);
  };
  auto flipped = [&](std::size_t at) {
    auto v = base;
    v[at] ^= std::byte{1};
    return v;
  };
  // All n chunks of the index match the longer copy, yet the byte left over makes it another file,
  // so no digest is expected.
  auto grown = base;
  grown.push_back(std::byte{0});
  const std::size_t n = index->chunks.size();
  const struct {
    const char* name;
    std::vector<std::byte> copy;
    // Counts chunks from the start up to the first difference: a change in chunk 5 leaves chunks 0
    // to 4, so 5, however many later ones agree.
    std::size_t matching;
    bool hashed;
  } cases[] = {
      {"the file itself", base, n, true},
      {"a byte changed in chunk 5", flipped(start_of(5) + 3), 5, false},
      {"the first byte changed", flipped(0), 0, false},
      {"the last byte changed", flipped(base.size() - 1), n - 1, false},
      {"one byte longer", grown, n, false},
      {"cut inside the last chunk", std::vector<std::byte>(base.begin(), base.end() - 1), n - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(path, to_string(c.copy));
    const auto got = compare_with_index(path, *index);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->matching_chunks, c.matching);
    ASSERT_EQ(got->sha256.has_value(), c.hashed);
    if (c.hashed) { EXPECT_EQ(*got->sha256, test::sha256_hex(to_string(base))); }
  }
  EXPECT_FALSE(compare_with_index(tmp.path() / "missing", *index).has_value());
  // A callback that returns true cancels the comparison, which is an error like the missing file,
  // not a result with fewer matches.
  EXPECT_EQ(compare_with_index(path, *index, [] { return true; }).error(), "Операция отменена");
}

ChunkIndex sample_index() {
  ChunkIndex idx;
  idx.params = {1024, 4096, 16384};
  // 123 is below the minimum of 1024, which is allowed because that chunk is the last.
  for (std::uint32_t len : {4000u, 9000u, 123u}) {
    ChunkRecord r;
    r.length = len;
    // The lengths give the key bytes 15, 35 and 0, so no two chunks share a key. The hashes belong
    // to no real data, and parsing has no file to check them with.
    r.xxh128.fill(static_cast<std::uint8_t>(len >> 8));
    r.sha256.fill(static_cast<std::uint8_t>(len & 0xff));
    idx.chunks.push_back(r);
    idx.file_size += len;
  }
  return idx;
}

// Digests on threads that end right after, several at once: every digest is
// the one a single thread gives, and the threads' ends free nothing twice.
TEST(ChunkSha256, ThreadsThatHashAndEndGiveTheSameDigests) {
  const std::string data = test::random_bytes(4096, 7);
  const auto bytes = std::as_bytes(std::span(data.data(), data.size()));
  const ChunkDigest expected = chunk_sha256(bytes);
  for (int round = 0; round < 8; ++round) {
    std::vector<ChunkDigest> got(16);
    {
      // Leaving the inner block destroys the jthreads, which joins them, so got is read only after
      // every write to it.
      std::vector<std::jthread> hashers;
      for (std::size_t t = 0; t < got.size(); ++t)
        hashers.emplace_back([&, t] {
          // Several digests on one thread check that an earlier one leaves nothing behind in a
          // later one.
          for (int i = 0; i < 3; ++i) got[t] = chunk_sha256(bytes);
        });
    }
    for (const auto& digest : got) EXPECT_EQ(digest, expected);
  }
}

TEST(ChunkIndexFormat, RoundTrips) {
  const auto idx = sample_index();
  const auto back = parse_chunk_index(serialize_chunk_index(idx), idx.file_size);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, idx);
}

TEST(ChunkIndexFormat, RejectsWhatCannotDescribeTheFile) {
  const auto good = serialize_chunk_index(sample_index());
  auto with = [&](std::size_t at, std::string bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
  // The explicit length keeps the zero bytes, which would end a plain literal. Read low byte first
  // this is 65535, above the maximum of 16384.
  const std::string le4_big("\xff\xff\x00\x00", 4);
  // Offsets used below: version 4, minimum 8, average 12, chunk count 28, records from 32. A
  // record takes 52 bytes: 4 of length, 16 of xxh128 and 32 of SHA-256, so 32 + 52 * 2 is the last
  // chunk's length. Changing its 123 to 124 or 122 makes the sum 13124 or 13122, one off in either
  // direction.
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t size;
    std::string error;
  } cases[] = {
      {"empty", "", 13123, "не индекс блоков"},
      {"other magic", with(0, "XXXX"), 13123, "не индекс блоков"},
      {"first version (SHA-256 only)", with(4, "\x01"), 13123, "неизвестная версия индекса блоков 1"},
      {"later version", with(4, "\x03"), 13123, "неизвестная версия индекса блоков 3"},
      {"minimum above average", with(8, std::string("\x00\x20\x00\x00", 4)), 13123,
       "недопустимые параметры индекса блоков"},
      {"average not a power of two", with(12, std::string("\x01\x10\x00\x00", 4)), 13123,
       "недопустимые параметры индекса блоков"},
      {"another file size", good, 13122, "индекс блоков описывает файл 13123 байт, в манифесте 13122 байт"},
      {"truncated", good.substr(0, good.size() - 1), 13123, "длина индекса блоков не совпадает с числом блоков"},
      {"chunk past the end", with(32 + 52 * 2, std::string("\x7c\x00\x00\x00", 4)), 13123,
       "блоки индекса выходят за конец файла"},
      {"chunks short of the end", with(32 + 52 * 2, std::string("\x7a\x00\x00\x00", 4)), 13123,
       "блоки индекса не покрывают файл целиком"},
      {"chunk longer than the maximum", with(32, le4_big), 13123, "блок 0 недопустимой длины 65535"},
      {"empty chunk", with(32, std::string("\x00\x00\x00\x00", 4)), 13123, "блок 0 недопустимой длины 0"},
      // 13123 bytes are at least one chunk of at most 16384 and at most 13
      // of more than 1024.
      {"no chunks", with(28, std::string("\x00\x00\x00\x00", 4)), 13123, "0 блоков не могут составить файл 13123 байт"},
      {"more chunks than the file can hold", with(28, std::string("\x0e\x00\x00\x00", 4)), 13123,
       "14 блоков не могут составить файл 13123 байт"},
  };
  for (const auto& c : cases) {
    const auto got = parse_chunk_index(c.bytes, c.size);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
}

// The header alone tells how long the whole index is, so a download can stop
// at its end.
TEST(ChunkIndexFormat, HeaderGivesTheExactLength) {
  const auto good = serialize_chunk_index(sample_index());
  const auto header = std::string_view(good).substr(0, kChunkIndexHeaderSize);
  EXPECT_EQ(chunk_index_length(header, 13123), good.size());
  EXPECT_EQ(chunk_index_length(header, 13124).error(),
            "индекс блоков описывает файл 13123 байт, в манифесте 13124 байт");
  EXPECT_EQ(chunk_index_length(header.substr(0, 31), 13123).error(), "не индекс блоков");
  // Every index a file can have fits the limit a download is held to first.
  ChunkIndex most;
  most.params = {1024, 1024, 1024};
  most.file_size = 1u << 20;
  const auto bytes = serialize_chunk_index(most);
  std::string header_of_most = bytes.substr(0, kChunkIndexHeaderSize);
  // The index is serialized with no chunks and only the count in its header is changed, as
  // chunk_index_length needs no records. The count is 1048576 / 1024 + 1 = 1025, or 0x401, so the
  // bytes written from 28 on are 01 04 00 00.
  const std::uint32_t count = (1u << 20) / 1024 + 1;
  for (std::size_t i = 0; i < 4; ++i) header_of_most[28 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
  EXPECT_EQ(chunk_index_length(header_of_most, 1u << 20), chunk_index_size_limit(1u << 20));
}

TEST(PlanDelta, TakesKeptThenOldThenRemoteChunks) {
  const auto idx = sample_index();  // chunks of 4000, 9000 and 123 bytes
  OldChunks old;
  const auto digest = [&](std::size_t i) { return idx.chunks[i].xxh128; };
  const struct {
    const char* name;
    std::size_t kept;
    std::vector<std::pair<std::size_t, std::uint64_t>> old;  // chunk -> offset in the old copy
    std::vector<ChunkPlan::From> from;
    // Both ends are inclusive: 4000 to 12999 are the 9000 bytes of chunk 1.
    std::vector<ByteRange> remote;
    // Kept bytes are in neither sum: in the last case 123 local and 9000 remote leave out the 4000
    // of chunk 0, although the old copy holds that chunk too.
    std::uint64_t local, remote_bytes;
  } cases[] = {
      {"nothing on disk",
       0,
       {},
       {ChunkPlan::From::Remote, ChunkPlan::From::Remote, ChunkPlan::From::Remote},
       {{0, 13122}},
       0,
       13123},
      {"middle chunk in the old copy",
       0,
       {{1, 77}},
       {ChunkPlan::From::Remote, ChunkPlan::From::Old, ChunkPlan::From::Remote},
       {{0, 3999}, {13000, 13122}},
       9000,
       4123},
      {"first kept, last old",
       1,
       {{2, 5}, {0, 9}},
       {ChunkPlan::From::Kept, ChunkPlan::From::Remote, ChunkPlan::From::Old},
       {{4000, 12999}},
       123,
       9000},
  };
  for (const auto& c : cases) {
    // The map is shared by the cases, so the entries of the previous one must go first.
    old.clear();
    for (const auto& [i, off] : c.old) old.emplace(digest(i), off);
    const auto plan = plan_delta(idx, c.kept, old);
    ASSERT_EQ(plan.chunks.size(), 3u) << c.name;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plan.chunks[i].from, c.from[i]) << c.name << " chunk " << i;
    EXPECT_EQ(plan.remote, c.remote) << c.name;
    EXPECT_EQ(plan.local_bytes, c.local) << c.name;
    EXPECT_EQ(plan.remote_bytes, c.remote_bytes) << c.name;
  }
  old.clear();
  old.emplace(digest(1), 77);
  EXPECT_EQ(plan_delta(idx, 0, old).chunks[1].old_offset, 77u);
}

}  // namespace
}  // namespace launcher::patcher
