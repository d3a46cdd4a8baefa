#include "patcher/delta/chunking.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "patcher/delta/little_endian.h"

namespace launcher::patcher {
namespace {

// The gear table: 256 fixed pseudo-random words (splitmix64 from a fixed
// seed). Part of the index format: changing it changes every cut point.
constexpr std::array<std::uint64_t, 256> make_gear() {
  std::array<std::uint64_t, 256> t{};
  std::uint64_t s = 0x6c61756e63686572ull;
  for (auto& v : t) {
    s += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    v = z ^ (z >> 31);
  }
  return t;
}
constexpr auto kGear = make_gear();

// A mask of the `bits` highest bits: the high bits of the gear hash depend on
// the last 64 bytes, the low ones only on the last few.
constexpr std::uint64_t high_mask(unsigned bits) { return bits == 0 ? 0 : ~0ull << (64 - bits); }

constexpr std::string_view kMagic = "LCHX";
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kHeaderSize = kChunkIndexHeaderSize;  // 4 + 4 + 4 * 3 + 8 + 4
constexpr std::size_t kRecordSize = 4 + 16 + 32;
// Bounds on parameters read from an index.
constexpr std::uint32_t kMinChunkFloor = 1024;
constexpr std::uint32_t kMaxChunkCeiling = 16u << 20;

}  // namespace

namespace {

// The two tests of normalised chunking: harder to cut before the average
// size (more bits must be zero), easier after.
struct CutMasks {
  std::uint64_t small, large;
};
CutMasks cut_masks(const ChunkParams& p) {
  const unsigned bits = static_cast<unsigned>(std::countr_zero(p.avg_size));
  return {high_mask(bits + 1), high_mask(bits > 1 ? bits - 1 : 1)};
}

}  // namespace

std::size_t chunk_length(std::span<const std::byte> data, const ChunkParams& p) {
  const std::size_t n = data.size();
  if (n <= p.min_size) return n;
  const std::size_t limit = std::min<std::size_t>(n, p.max_size);
  const std::size_t normal = std::min<std::size_t>(limit, p.avg_size);
  const auto [mask_small, mask_large] = cut_masks(p);
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  std::uint64_t h = 0;
  // The hash at the first possible cut already covers a full window.
  std::size_t i = p.min_size >= 64 ? p.min_size - 64 : 0;
  for (; i < p.min_size; ++i) h = (h << 1) + kGear[b[i]];
  for (; i < normal; ++i) {
    h = (h << 1) + kGear[b[i]];
    if (!(h & mask_small)) return i + 1;
  }
  for (; i < limit; ++i) {
    h = (h << 1) + kGear[b[i]];
    if (!(h & mask_large)) return i + 1;
  }
  return limit;
}

namespace {

// Rolls four hash chains over their stretches, from step `i` on, until one
// of them passes `mask` at the same step or `end` is reached; returns that
// step. Four plain states (not an array, which the compiler would pack into
// vector registers through memory) so each chain stays in a register.
struct FourChains {
  const unsigned char *b0, *b1, *b2, *b3;
  std::uint64_t h0, h1, h2, h3;
};
std::size_t roll_four(FourChains& c, std::size_t i, std::size_t end, std::uint64_t mask) {
  std::uint64_t h0 = c.h0, h1 = c.h1, h2 = c.h2, h3 = c.h3;
  for (; i < end; ++i) {
    h0 = (h0 << 1) + kGear[c.b0[i]];
    h1 = (h1 << 1) + kGear[c.b1[i]];
    h2 = (h2 << 1) + kGear[c.b2[i]];
    h3 = (h3 << 1) + kGear[c.b3[i]];
    if (!(h0 & mask) || !(h1 & mask) || !(h2 & mask) || !(h3 & mask)) [[unlikely]]
      break;
  }
  c.h0 = h0, c.h1 = h1, c.h2 = h2, c.h3 = h3;
  return i;
}

}  // namespace

void find_cut_candidates(std::span<const std::byte> bytes, std::uint64_t position, std::uint64_t& h,
                         const ChunkParams& params, std::vector<CutCandidate>& out) {
  const auto [mask_small, mask_large] = cut_masks(params);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Four stretches, each hashed by its own chain: the hash remembers only
  // the last 64 bytes.
  constexpr std::size_t kLanes = 4;
  const std::size_t lane = n / kLanes;
  std::size_t tail = 0;
  if (lane >= 4096) {
    // A chain that starts inside the input first rolls over the 64 bytes
    // before its stretch.
    auto warm = [&](std::size_t at) {
      std::uint64_t w = 0;
      for (std::size_t i = at - 64; i < at; ++i) w = (w << 1) + kGear[b[i]];
      return w;
    };
    FourChains c{b, b + lane, b + 2 * lane, b + 3 * lane, h, warm(lane), warm(2 * lane), warm(3 * lane)};
    // Candidates are rare (one in 2^(bits-1) bytes): the stretches note
    // theirs apart and are joined in order at the end.
    std::vector<CutCandidate> found[kLanes];
    auto note = [&](std::size_t k, std::size_t i, std::uint64_t hk) {
      if (!(hk & mask_large)) found[k].push_back({position + k * lane + i, !(hk & mask_small)});
    };
    for (std::size_t i = 0; (i = roll_four(c, i, lane, mask_large)) < lane; ++i) {
      note(0, i, c.h0);
      note(1, i, c.h1);
      note(2, i, c.h2);
      note(3, i, c.h3);
    }
    for (const auto& f : found) out.insert(out.end(), f.begin(), f.end());
    h = c.h3;
    tail = kLanes * lane;
  }
  for (std::size_t i = tail; i < n; ++i) {
    h = (h << 1) + kGear[b[i]];
    if (!(h & mask_large)) out.push_back({position + i, !(h & mask_small)});
  }
}

std::uint64_t gear_hash_tail(std::span<const std::byte> bytes) {
  const auto tail = bytes.last(std::min<std::size_t>(bytes.size(), 64));
  std::uint64_t h = 0;
  for (const auto b : tail) h = (h << 1) + kGear[static_cast<unsigned char>(b)];
  return h;
}

std::string serialize_chunk_index(const ChunkIndex& index) {
  std::string out;
  out.reserve(kHeaderSize + index.chunks.size() * kRecordSize);
  out.append(kMagic);
  out.push_back(static_cast<char>(kVersion));
  out.append(3, '\0');
  le::put<4>(out, index.params.min_size);
  le::put<4>(out, index.params.avg_size);
  le::put<4>(out, index.params.max_size);
  le::put<8>(out, index.file_size);
  le::put<4>(out, static_cast<std::uint32_t>(index.chunks.size()));
  for (const auto& c : index.chunks) {
    le::put<4>(out, c.length);
    out.append(reinterpret_cast<const char*>(c.xxh128.data()), c.xxh128.size());
    out.append(reinterpret_cast<const char*>(c.sha256.data()), c.sha256.size());
  }
  return out;
}

namespace {

struct IndexHeader {
  ChunkParams params;
  std::uint64_t file_size = 0;
  std::uint64_t count = 0;
};

// The header of an index whose chunks can tile a file of `expected_size`
// bytes: every chunk but the last is longer than the minimum and none longer
// than the maximum, so the size bounds the count both ways.
std::expected<IndexHeader, std::string> read_header(std::string_view s, std::uint64_t expected_size) {
  if (s.size() < kHeaderSize || !s.starts_with(kMagic)) return std::unexpected(std::string("не индекс блоков"));
  if (static_cast<std::uint8_t>(s[4]) != kVersion)
    return std::unexpected(fmt::format("неизвестная версия индекса блоков {}", static_cast<unsigned>(s[4])));
  IndexHeader h;
  h.params.min_size = static_cast<std::uint32_t>(le::get(s, 8, 4));
  h.params.avg_size = static_cast<std::uint32_t>(le::get(s, 12, 4));
  h.params.max_size = static_cast<std::uint32_t>(le::get(s, 16, 4));
  h.file_size = le::get(s, 20, 8);
  h.count = le::get(s, 28, 4);
  const auto& p = h.params;
  if (p.min_size < kMinChunkFloor || p.min_size > p.avg_size || p.avg_size > p.max_size ||
      p.max_size > kMaxChunkCeiling || !std::has_single_bit(p.avg_size))
    return std::unexpected(std::string("недопустимые параметры индекса блоков"));
  if (h.file_size != expected_size)
    return std::unexpected(
        fmt::format("индекс блоков описывает файл {} байт, в манифесте {} байт", h.file_size, expected_size));
  const std::uint64_t fewest = (expected_size + p.max_size - 1) / p.max_size;
  const std::uint64_t most = expected_size == 0 ? 0 : expected_size / p.min_size + 1;
  if (h.count < fewest || h.count > most)
    return std::unexpected(fmt::format("{} блоков не могут составить файл {} байт", h.count, expected_size));
  return h;
}

}  // namespace

std::expected<std::uint64_t, std::string> chunk_index_length(std::string_view header, std::uint64_t expected_size) {
  auto h = read_header(header, expected_size);
  if (!h) return std::unexpected(h.error());
  return kHeaderSize + h->count * kRecordSize;
}

std::expected<ChunkIndex, std::string> parse_chunk_index(std::string_view s, std::uint64_t expected_size) {
  auto header = read_header(s, expected_size);
  if (!header) return std::unexpected(header.error());
  ChunkIndex idx;
  idx.params = header->params;
  idx.file_size = header->file_size;
  const auto count = header->count;
  const auto& p = idx.params;
  if (s.size() != kHeaderSize + count * kRecordSize)
    return std::unexpected(std::string("длина индекса блоков не совпадает с числом блоков"));
  idx.chunks.resize(count);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + i * kRecordSize;
    auto& c = idx.chunks[i];
    c.length = static_cast<std::uint32_t>(le::get(s, at, 4));
    std::memcpy(c.xxh128.data(), s.data() + at + 4, c.xxh128.size());
    std::memcpy(c.sha256.data(), s.data() + at + 4 + c.xxh128.size(), c.sha256.size());
    if (c.length == 0 || c.length > p.max_size)
      return std::unexpected(fmt::format("блок {} недопустимой длины {}", i, c.length));
    total += c.length;
    if (total > expected_size) return std::unexpected(std::string("блоки индекса выходят за конец файла"));
  }
  if (total != expected_size) return std::unexpected(std::string("блоки индекса не покрывают файл целиком"));
  return idx;
}

std::uint64_t chunk_index_size_limit(std::uint64_t file_size) {
  return kHeaderSize + (file_size / kMinChunkFloor + 1) * kRecordSize;
}

StreamChunker::StreamChunker(ChunkParams params)
    : params_(params), buffer_(std::max<std::size_t>(std::size_t{4} * params.max_size, std::size_t{1} << 20)) {}

std::size_t StreamChunker::next_length(std::size_t start, bool at_end) {
  const std::size_t avail = used_ - start;
  if (!at_end && avail < params_.max_size) return 0;
  const auto view = std::span<const std::byte>(buffer_.data() + start, avail);
  // The candidates hold the hash of a full window only: with a minimum
  // below the window the chunk is measured on its own.
  if (params_.min_size < 64) return chunk_length(view, params_);
  if (avail <= params_.min_size) return avail;
  const std::size_t limit = std::min<std::size_t>(avail, params_.max_size);
  const std::size_t normal = std::min<std::size_t>(limit, params_.avg_size);
  const std::uint64_t at = base_ + start;
  while (next_candidate_ < candidates_.size() && candidates_[next_candidate_].position < at + params_.min_size)
    ++next_candidate_;
  for (std::size_t k = next_candidate_; k < candidates_.size(); ++k) {
    const auto i = static_cast<std::size_t>(candidates_[k].position - at);
    if (i >= limit) break;
    if (i >= normal || candidates_[k].strong) return i + 1;
  }
  return limit;
}

}  // namespace launcher::patcher
