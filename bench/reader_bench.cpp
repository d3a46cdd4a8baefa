// Reading the two large JSON files of an update: a manifest of 50,000 entries
// (about 10 MB) in the layout the admin tool publishes and in another layout
// (one line, keys in another order), and a verification cache of 50,000
// records (about 11 MB). Prints the best of N reads of each, in ms:
//
//   bench_reader [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "patcher/file_state_cache.h"
#include "patcher/manifest.h"

using namespace launcher::patcher;

namespace {

template <class F>
double best_ms(int n, F&& f) {
  double best = 1e30;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

std::string hex64(std::uint64_t seed) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += fmt::format("{:016x}", seed * 0x9e3779b97f4a7c15ull + static_cast<unsigned>(i));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20;
  constexpr int kEntries = 50000;
  Manifest m;
  m.version = "7.3.0";
  m.base_url = "https://mirror.example.invalid/game/";
  m.release_sequence = 41;
  FileStateCache cache;
  for (int i = 0; i < kEntries; ++i) {
    FileEntry e;
    e.path = fmt::format("data/region-{:03}/props/crate-{:05}.mesh", i % 500, i);
    e.size = 1000u + static_cast<unsigned>(i) * 37u;
    e.sha256 = hex64(static_cast<std::uint64_t>(i));
    e.compressed = i % 3 == 0;
    if (e.compressed) e.compressed_size = e.size / 2;
    if (i % 1000 == 0) e.chunk_index_sha256 = hex64(static_cast<std::uint64_t>(i) + 7);
    m.files.push_back(e);
    cache.entries[e.path] = CachedFileState{e.size, 1700000000u + static_cast<unsigned>(i), e.sha256, 1700000500u};
  }
  const std::string published = serialize_manifest(m);
  auto doc = nlohmann::ordered_json::parse(published);
  nlohmann::ordered_json other;  // keys in another order, on one line
  other["files"] = doc["files"];
  other["version"] = doc["version"];
  other["base_url"] = doc["base_url"];
  other["release_sequence"] = doc["release_sequence"];
  const std::string one_line = other.dump();
  const std::string cache_text = cache.serialize();
  std::size_t sink = 0;
  const double t_pub = best_ms(n, [&] { sink += parse_manifest(published)->files.size(); });
  const double t_other = best_ms(n, [&] { sink += parse_manifest(one_line)->files.size(); });
  const double t_cache = best_ms(n, [&] { sink += FileStateCache::parse(cache_text)->entries.size(); });
  std::printf("manifest_published_mb=%.1f manifest_published_ms=%.2f manifest_other_layout_ms=%.2f "
              "cache_mb=%.1f cache_ms=%.2f (reads=%zu)\n",
              static_cast<double>(published.size()) / 1e6, t_pub, t_other, static_cast<double>(cache_text.size()) / 1e6,
              t_cache, sink);
  return 0;
}
