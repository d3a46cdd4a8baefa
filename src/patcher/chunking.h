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
  bool operator==(const ChunkIndex&) const = default;
};

std::string serialize_chunk_index(const ChunkIndex& index);

// Reads an index and checks it against the manifest's size of the file: the
// chunks must tile exactly [0, expected_size). Error: what is wrong.
std::expected<ChunkIndex, std::string> parse_chunk_index(std::string_view bytes, std::uint64_t expected_size);

// Largest index a file of `file_size` bytes can have with sane parameters;
// a longer download is refused.
std::uint64_t chunk_index_size_limit(std::uint64_t file_size);

// Cuts a byte stream into chunks as it arrives, keeping at most max_size
// bytes of it. `emit` gets every chunk in order (its bytes and its offset).
class StreamChunker {
 public:
  explicit StreamChunker(ChunkParams params);
  template <class Emit>
  void feed(std::span<const std::byte> data, Emit&& emit) {
    while (!data.empty()) {
      const std::size_t room = buffer_.size() - used_;
      const std::size_t n = std::min(room, data.size());
      std::copy_n(data.begin(), n, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
      used_ += n;
      data = data.subspan(n);
      if (used_ == buffer_.size()) drain(false, emit);
    }
  }
  template <class Emit>
  void finish(Emit&& emit) {
    drain(true, emit);
  }

 private:
  template <class Emit>
  void drain(bool at_end, Emit& emit) {
    std::size_t start = 0;
    while (used_ - start >= params_.max_size || (at_end && start < used_)) {
      const auto view = std::span<const std::byte>(buffer_.data() + start, used_ - start);
      const std::size_t len = chunk_length(view, params_);
      emit(view.first(len), offset_);
      offset_ += len;
      start += len;
    }
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
              buffer_.begin() + static_cast<std::ptrdiff_t>(used_), buffer_.begin());
    used_ -= start;
  }

  ChunkParams params_;
  std::vector<std::byte> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace launcher::patcher
