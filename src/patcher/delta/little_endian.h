#pragma once
// Little-endian fields of the index files, written and read byte by byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::patcher::le {

template <int Bytes>
void put(std::string& out, std::uint64_t v) {
  for (int i = 0; i < Bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline std::uint64_t get(std::string_view s, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

}  // namespace launcher::patcher::le
