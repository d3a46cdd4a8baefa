// Writes a synthetic game client for the benchmarks: a deterministic set of
// files of mixed sizes (a few very large, some medium, many small), half of
// them partly compressible, in nested folders (some names with blanks).
//
//   gen_game OUT_DIR [--total-mb N] [--files N] [--max-mb N] [--flat] [--seed N]
//
// --flat writes only small files (for the many-files check benchmark).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Generates a repeatable tree of files for benchmarks: main reads the options, draws a list of
// sizes, builds a pool of text and writes one file per size. One xorshift generator is passed by
// reference through these steps, so the same options give the same sizes and bytes, and adding or
// moving a draw can change everything after it. Its state must not be zero, because the shifts and
// XORs would then return zero forever.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the result is at
  // least 0 and stays below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // Log-uniform in [lo, hi].
  std::uint64_t log_uniform(std::uint64_t lo, std::uint64_t hi) {
    // Both bounds must be above zero for their logarithms to be finite. Equal steps in the
    // logarithm make 4 to 8 KiB as likely as 1 to 2 MiB.
    double a = std::log(static_cast<double>(lo)), b = std::log(static_cast<double>(hi));
    return static_cast<std::uint64_t>(std::exp(a + (b - a) * unit()));
  }
};

constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB;

std::vector<char> make_text_pool(Rng& rng) {
  static const char* words[] = {"texture", "mesh",   "actor",  "level",  "sound",  "light",  "brush",  "player",
                                "weapon",  "script", "vertex", "shader", "render", "packet", "server", "map"};
  std::vector<char> pool;
  pool.reserve(4 * MiB);
  while (pool.size() < 4 * MiB) {
    const char* w = words[rng.next() % 16];
    pool.insert(pool.end(), w, w + std::strlen(w));
    pool.push_back(rng.next() % 8 == 0 ? '\n' : ' ');
  }
  return pool;
}

void write_file(const fs::path& path, std::uint64_t size, bool compressible, Rng& rng, const std::vector<char>& pool) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<char> block(64 * KiB);
  std::uint64_t left = size;
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (compressible && rng.next() % 2 == 0) {
      // The offset stays at least one block before the end of the pool, so copying n bytes, at
      // most 64 KiB, cannot run past it.
      std::size_t off = rng.next() % (pool.size() - block.size());
      std::memcpy(block.data(), pool.data() + off, n);
    } else {
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t v = rng.next();
        std::memcpy(block.data() + i, &v, std::min<std::size_t>(8, n - i));
      }
    }
    if (std::fwrite(block.data(), 1, n, f) != n) {
      std::perror(path.c_str());
      std::exit(1);
    }
    left -= n;
  }
  std::fclose(f);
}

// The index keeps names distinct whatever the size. A file below 64 MiB with index 102 becomes
// "worlds/World 102.map", since 102 % 97 is 5.
std::string name_for(std::size_t i, std::uint64_t size) {
  char buf[96];
  if (size >= 64 * MiB) std::snprintf(buf, sizeof buf, "paks/big_%03zu.pak", i);
  else if (i % 97 == 5) std::snprintf(buf, sizeof buf, "worlds/World %zu.map", i);
  else std::snprintf(buf, sizeof buf, "data/d%02zu/s%02zu/f%05zu.bin", i % 23, i % 7, i);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: gen_game OUT_DIR [--total-mb N] [--files N] [--max-mb N] [--flat] [--seed N]\n", stderr);
    return 2;
  }
  fs::path out = argv[1];
  std::uint64_t total = 2048 * MiB, max_file = 300 * MiB, seed = 0x9e3779b97f4a7c15ULL;
  std::size_t files = 2000;
  bool flat = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value so that the loop does not read it as an option; a missing value
    // counts as 0.
    auto num = [&] { return i + 1 < argc ? std::stoull(argv[++i]) : 0ULL; };
    if (a == "--total-mb") total = num() * MiB;
    else if (a == "--files") files = num();
    else if (a == "--max-mb") max_file = num() * MiB;
    else if (a == "--seed") seed = num() | 1;
    else if (a == "--flat") flat = true;
    else {
      std::fprintf(stderr, "gen_game: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // The option --seed sets the lowest bit, so the state cannot start at zero; seeds 6 and 7
  // therefore give the same files.
  Rng rng{seed};
  std::vector<std::uint64_t> sizes;
  if (!flat) {
    // About 35 % of the bytes in a few very large files, 35 % in medium ones,
    // the rest spread over the many small files.
    std::uint64_t big_left = total * 35 / 100;
    // With the defaults, big_left is about 717 MiB and big about 239 MiB. The loop adds sizes of
    // 239, 209 and 179 MiB, then stops, as the 90 MiB left are less than half of big.
    std::uint64_t big = std::min(max_file, std::max<std::uint64_t>(big_left / 3, 4 * KiB));
    while (big_left >= big / 2 && sizes.size() < files / 4) {
      std::uint64_t s = std::min(big_left, big - big / 8 * (sizes.size() % 3));
      sizes.push_back(s);
      big_left -= std::min(big_left, s);
    }
    std::uint64_t mid_left = total * 35 / 100;
    std::uint64_t mid_hi = std::clamp<std::uint64_t>(total / 64, 64 * KiB, 32 * MiB);
    while (mid_left > 0 && sizes.size() < files / 2) {
      std::uint64_t s = std::min(mid_left, rng.log_uniform(mid_hi / 32 + 1, mid_hi));
      sizes.push_back(s);
      mid_left -= s;
    }
  }
  std::size_t first_small = sizes.size();
  std::uint64_t used = 0;
  for (auto s : sizes) used += s;
  std::uint64_t small_total = total > used ? total - used : 0;
  std::vector<double> raw;
  double raw_sum = 0;
  for (std::size_t i = first_small; i < files; ++i) {
    raw.push_back(static_cast<double>(rng.log_uniform(4 * KiB, 2 * MiB)));
    raw_sum += raw.back();
  }
  for (double r : raw) {
    // Scales the random weights so that they add up to about small_total, which includes what the
    // two loops above left over; the clamp can then move the real total away from the request.
    auto s = static_cast<std::uint64_t>(r * static_cast<double>(small_total) / std::max(raw_sum, 1.0));
    sizes.push_back(std::clamp<std::uint64_t>(s, flat ? 1 : 4 * KiB, max_file));
  }

  auto pool = make_text_pool(rng);
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    write_file(out / name_for(i, sizes[i]), sizes[i], i % 2 == 0, rng, pool);
    written += sizes[i];
  }
  std::printf("gen_game: %zu files, %.1f MiB in %s\n", sizes.size(), static_cast<double>(written) / MiB, out.c_str());
  return 0;
}
