#pragma once
// Content-defined chunking of large game files and the chunk index that the
// publisher writes beside such a file. The cut points depend only on the
// bytes around them (a gear rolling hash), so an insertion or a removal moves
// no cut point after it: an old copy of a file shares all chunks but those
// around an edit with the new one.
//
// Index layout (little-endian):
//   "LCHX" | u8 version (2) | 3 zero bytes | u32 min | u32 avg | u32 max |
//   u64 file size | u32 chunk count |
//   count x (u32 length, 16-byte XXH3-128, 32-byte SHA-256)
// XXH3-128 finds the chunks an old copy already holds (cheap enough to run
// over the whole old copy); SHA-256 checks every chunk read from the network
// or from an interrupted temporary file. A chance XXH3 match of different
// bytes cannot install a wrong file: the file's SHA-256 from the manifest is
// checked before it replaces anything.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::patcher {

struct ChunkParams {
  std::uint32_t min_size = 4 * 1024;
  std::uint32_t avg_size = 16 * 1024;  // a power of two
  std::uint32_t max_size = 64 * 1024;
  bool operator==(const ChunkParams&) const = default;
};

// Files of at least this size get a chunk index when a release is published.
inline constexpr std::uint64_t kChunkIndexMinFileSize = 4u << 20;
// The index lives beside the file: its URL or path with this appended.
inline constexpr std::string_view kChunkIndexSuffix = ".chunks";

// Length of the chunk that starts at data[0]: the first cut point found, or
// data.size() when there is none within max_size (the caller passes at least
// max_size bytes unless the file ends sooner).
std::size_t chunk_length(std::span<const std::byte> data, const ChunkParams& params);

using ChunkKey = std::array<std::uint8_t, 16>;     // XXH3-128, big-endian (its canonical form)
using ChunkDigest = std::array<std::uint8_t, 32>;  // SHA-256

struct ChunkKeyHash {
  std::size_t operator()(const ChunkKey& k) const noexcept {
    std::size_t h;
    std::memcpy(&h, k.data(), sizeof h);
    return h;
  }
};

struct ChunkRecord {
  std::uint32_t length = 0;
  ChunkKey xxh128{};
  ChunkDigest sha256{};
  bool operator==(const ChunkRecord&) const = default;
};

struct ChunkIndex {
  ChunkParams params;
  std::uint64_t file_size = 0;
  std::vector<ChunkRecord> chunks;
  // The spans of a chunk tree as chunks, to compare a file with: their
  // lengths and XXH3-128 only, no SHA-256, and no use for a delta download.
  bool spans_only = false;
  bool operator==(const ChunkIndex&) const = default;
};

std::string serialize_chunk_index(const ChunkIndex& index);

// Reads an index and checks it against the manifest's size of the file: the
// chunks must tile exactly [0, expected_size). Error: what is wrong.
std::expected<ChunkIndex, std::string> parse_chunk_index(std::string_view bytes, std::uint64_t expected_size);

// Largest index a file of `file_size` bytes can have with sane parameters;
// a longer download is refused.
std::uint64_t chunk_index_size_limit(std::uint64_t file_size);

// Bytes of an index's fixed header.
inline constexpr std::size_t kChunkIndexHeaderSize = 32;
// The exact length of the index whose first kChunkIndexHeaderSize bytes are
// `header`, when that header can describe a file of `expected_size` bytes
// (the count of chunks within what the size and the chunk bounds allow).
// Error: what is wrong, as parse_chunk_index says it.
std::expected<std::uint64_t, std::string> chunk_index_length(std::string_view header, std::uint64_t expected_size);

// A position whose gear hash allows a cut after it: every one allows a cut
// past the average size, `strong` ones also before it.
struct CutCandidate {
  std::uint64_t position = 0;  // of the byte in the stream
  bool strong = false;
};

// Rolls the gear hash `h` (the state after the byte before bytes[0]) over
// `bytes`, the first of which is at `position` in the stream, and appends
// the candidates among them. Exactly the tests chunk_length makes, at any
// position with at least 64 bytes before it; the work is spread over several
// independent hash chains so the processor runs them side by side.
void find_cut_candidates(std::span<const std::byte> bytes, std::uint64_t position, std::uint64_t& h,
                         const ChunkParams& params, std::vector<CutCandidate>& out);

// The gear hash after the last 64 bytes of `bytes` (after all of them when
// there are fewer): what the rolling hash holds at a cut there, whatever
// came before.
std::uint64_t gear_hash_tail(std::span<const std::byte> bytes);

// Cuts a byte stream into chunks as it arrives, keeping at most a few times
// max_size bytes of it. `emit` gets every chunk in order (its bytes and its
// offset). The cuts are those of chunk_length applied chunk after chunk.
class StreamChunker {
 public:
  explicit StreamChunker(ChunkParams params);
  template <class Emit>
  void feed(std::span<const std::byte> data, Emit&& emit) {
    while (!data.empty()) {
      const auto room = space();
      const std::size_t n = std::min(room.size(), data.size());
      std::copy_n(data.begin(), n, room.begin());
      data = data.subspan(n);
      commit(n, emit);
    }
  }
  // Free room at the end of the buffer, for a reader to fill in place and
  // then commit() (never empty).
  std::span<std::byte> space() { return std::span<std::byte>(buffer_).subspan(used_); }
  template <class Emit>
  void commit(std::size_t n, Emit&& emit) {
    used_ += n;
    if (used_ == buffer_.size()) drain(false, emit);
  }
  template <class Emit>
  void finish(Emit&& emit) {
    drain(true, emit);
  }

 private:
  // Length of the chunk at buffer_[start], or 0 when more bytes must come
  // before it is known.
  std::size_t next_length(std::size_t start, bool at_end);

  template <class Emit>
  void drain(bool at_end, Emit& emit) {
    find_cut_candidates(std::span<const std::byte>(buffer_.data() + scanned_, used_ - scanned_), base_ + scanned_,
                        hash_, params_, candidates_);
    scanned_ = used_;
    std::size_t start = 0;
    while (start < used_) {
      const std::size_t len = next_length(start, at_end);
      if (len == 0) break;
      emit(std::span<const std::byte>(buffer_.data() + start, len), base_ + start);
      start += len;
    }
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
              buffer_.begin() + static_cast<std::ptrdiff_t>(used_), buffer_.begin());
    used_ -= start;
    scanned_ -= start;
    base_ += start;
    candidates_.erase(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(next_candidate_));
    next_candidate_ = 0;
  }

  ChunkParams params_;
  std::vector<std::byte> buffer_;
  std::size_t used_ = 0;
  std::size_t scanned_ = 0;  // bytes of the buffer the hash has rolled over
  std::uint64_t base_ = 0;   // stream offset of buffer_[0]
  std::uint64_t hash_ = 0;
  std::vector<CutCandidate> candidates_;  // in order, from next_candidate_ on
  std::size_t next_candidate_ = 0;
};

}  // namespace launcher::patcher
