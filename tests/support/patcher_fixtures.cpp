/*
 * Makes inputs for the patcher tests and collects the events that come out. The gzip, zlib and
 * brotli encoders write the container format by hand around uncompressed data, while zstd goes
 * through its library. EventLog owns both ends of a channel: make_context puts its sender into a
 * new context, and the query methods first drain the receiver into a vector that keeps growing, so
 * an event read once is still there for the next query.
 */
#include "support/patcher_fixtures.h"

#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/messages.h"
#include "patcher/hashing.h"

namespace launcher::patcher::test {
namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

namespace {

std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char ch : data) {
    crc ^= static_cast<unsigned char>(ch);
    // The mask is all ones when the lowest bit is set and zero otherwise, so the polynomial is
    // mixed in only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t adler32_of(std::string_view data) {
  std::uint32_t a = 1, b = 0;
  for (const char ch : data) {
    a = (a + static_cast<unsigned char>(ch)) % 65521;
    // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half of the
    // result.
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Both forms share the block loop and differ in header and trailer: zlib ends with an Adler-32,
// gzip with a CRC-32 and the input size. The header strings are given explicit lengths because the
// gzip one contains zero bytes, which would otherwise end it early.
std::string gzip_compress(std::string_view data, bool deflate) {
  // Stored deflate blocks: a valid stream for any decoder, no library needed.
  std::string out = deflate ? std::string("\x78\x01", 2) : std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  std::size_t at = 0;
  // The body runs at least once, so empty input still gets its final block: 01 00 00 ff ff.
  do {
    // The length field has 16 bits, so 70000 bytes become blocks of 65535 and 4465.
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    out.push_back(last ? '\x01' : '\0');
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(n >> 8));
    // The length is repeated with its bits inverted; decoders reject a stored block where the two
    // disagree.
    out.push_back(static_cast<char>(~n & 0xff));
    out.push_back(static_cast<char>((~n >> 8) & 0xff));
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  if (deflate) {
    const auto adler = adler32_of(data);
    // The zlib checksum goes out most significant byte first, unlike the little-endian gzip
    // trailer.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((adler >> (8 * i)) & 0xff));
  } else {
    put_le32(out, crc32_of(data));
    put_le32(out, static_cast<std::uint32_t>(data.size()));
  }
  return out;
}

std::string brotli_compress(std::string_view data) {
  // Uncompressed meta-blocks of at most 64 KiB; bits are packed from the
  // least significant end.
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  const auto put = [&](unsigned value, int n) {
    // At most 7 bits are left over from earlier calls, so even a 16-bit value fits in the
    // accumulator.
    acc |= value << bits;
    bits += n;
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  const auto align = [&] {
    if (bits > 0) put(0, 8 - bits);
  };
  put(0, 1);  // window of 64 KiB
  // Empty input skips the loop and leaves only the window bit and the two closing bits, the single
  // byte 06.
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65536);
    put(0, 1);  // not the last meta-block
    put(0, 2);  // its length in four nibbles
    // The format stores the length minus one, which lets a full 65536 bytes fit in 16 bits.
    put(static_cast<unsigned>(n - 1), 16);
    put(1, 1);  // uncompressed
    // Raw bytes must start on a byte boundary. The first header has 21 bits with the window bit
    // and later ones have 20; both are padded to 24.
    align();
    out.append(data.substr(at, n));
    at += n;
  }
  put(1, 1);  // the last meta-block,
  put(1, 1);  // empty
  align();
  return out;
}

std::string zstd_compress(std::string_view data, int level) {
  // Room for the worst case, so incompressible input fits too; the string is cut to the real size
  // afterwards.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const auto n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

FileEntry file_entry(std::string path, std::uint64_t size, std::string sha256) {
  FileEntry e;
  e.path = std::move(path);
  e.size = size;
  e.sha256 = std::move(sha256);
  return e;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // The standard fixes the output sequence of this generator, so a seed gives the same bytes on
  // every platform.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

EventLog::EventLog() {
  auto [tx, rx] = make_channel<HostEvent>();
  tx_ = std::move(tx);
  rx_ = std::move(rx);
}

EventLog::~EventLog() = default;

EventSender EventLog::sender() const { return tx_; }

// The returned reference is to the member vector. A later call may append to it and so invalidate
// iterators and references to its elements.
const std::vector<HostEvent>& EventLog::events() {
  while (auto e = rx_.try_recv()) seen_.push_back(std::move(*e));
  return seen_;
}

std::vector<std::string> EventLog::log_lines() {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (auto* l = std::get_if<ev::LogLine>(&e)) out.push_back(l->text);
  return out;
}

std::vector<std::string> EventLog::status_texts() {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (auto* l = std::get_if<ev::StatusText>(&e)) out.push_back(l->text);
  return out;
}

// Matches a whole line, not a part of one.
bool EventLog::has_log_line(std::string_view text) {
  for (const auto& l : log_lines())
    if (l == text) return true;
  return false;
}

std::shared_ptr<PatcherContext> make_context(EventLog& log, const fs::path& game_dir, std::string source,
                                             std::string public_key) {
  auto ctx = std::make_shared<PatcherContext>();
  ctx->events = log.sender();
  ctx->config.game.game_path = game_dir.string();
  ctx->config.server.manifest_public_key = std::move(public_key);
  ctx->config.network.read_timeout_sec = 5;
  ctx->active_source->set(std::move(source));
  return ctx;
}

}  // namespace launcher::patcher::test
