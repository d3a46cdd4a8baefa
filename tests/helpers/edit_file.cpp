// Edits a file the way a game patch does, for the delta-update tests and the
// benchmark: in `places` spots spread over the file, a run of bytes is
// changed, inserted or removed (in turn), about `permille` thousandths of the
// file in all. Deterministic for a seed.
//
//   edit_file FILE [--permille N] [--places N] [--seed N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: edit_file FILE [--permille N] [--places N] [--seed N]\n");
    return 2;
  }
  const std::string path = argv[1];
  std::uint64_t permille = 10, places = 4, seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const auto v = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--permille") permille = v;
    else if (a == "--places") places = v;
    else if (a == "--seed") seed = v;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (data.empty() || places == 0) return 1;
  std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  const std::uint64_t run = std::max<std::uint64_t>(1, data.size() * permille / 1000 / places);
  // From the end backwards, so earlier spots keep their place.
  for (std::uint64_t p = places; p-- > 0;) {
    const std::uint64_t span = data.size() / places;
    std::uint64_t at = p * span + next() % std::max<std::uint64_t>(1, span / 2);
    at = std::min<std::uint64_t>(at, data.size() - 1);
    const auto n = std::min<std::uint64_t>(run, data.size() - at);
    switch (p % 3) {
      case 0:
        for (std::uint64_t i = 0; i < n; ++i) data[at + i] = static_cast<char>(next() & 0xff);
        break;
      case 1: {
        std::vector<char> extra(run);
        for (auto& c : extra) c = static_cast<char>(next() & 0xff);
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        break;
      }
      default:
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out ? 0 : 1;
}
