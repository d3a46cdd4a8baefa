#pragma once
// The panic line of a fatal failure, built where nothing may allocate (a
// signal handler, an exception filter): a fixed buffer, text cut at its end.
#include <cstddef>
#include <cstdint>

namespace launcher::platform {

struct PanicLine {
  char buf[512];
  std::size_t len = 0;
  void add(const char* s) {
    while (*s && len < sizeof buf) buf[len++] = *s++;
  }
  void add_hex(std::uintptr_t v) {
    add("0x");
    char tmp[2 * sizeof v];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0 && len < sizeof buf) buf[len++] = tmp[--n];
  }
  void add_dec(std::uintmax_t v) {
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0 && len < sizeof buf) buf[len++] = tmp[--n];
  }
};

}  // namespace launcher::platform
