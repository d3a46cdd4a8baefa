/*
 * Works on UTF-8 text as plain bytes, with no locale involved. Trimming and collapsing share one
 * recogniser that gives the byte length of a white-space character, so a multi-byte space is
 * removed whole. Case folding decodes two-byte sequences, maps the code point and encodes it
 * again. The trimming and stripping functions return views into the caller's text, which must
 * outlive them.
 */
#include "core/text.h"

#include <cstddef>
#include <cstdint>

namespace launcher::text {
namespace {

// Length of the white-space character at the start of `s`, 0 when there is none.
std::size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  // The size test comes before the second and third bytes are read, so a sequence cut off at the
  // end of the text counts as no space.
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;                                            // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends `s`, 0 when there is none.
std::size_t trailing_space_len(std::string_view s) {
  // Tries the last one, two and three bytes, and a match must fill the whole tail. For text ending
  // in E2 80 83, the tails 83 and 80 83 are no space, and the third try returns 3.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if (leading_space_len(tail) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  s = trim(s);
  bool in_space = false;
  while (!s.empty()) {
    if (const std::size_t n = leading_space_len(s)) {
      in_space = true;
      s.remove_prefix(n);
      continue;
    }
    // A run of spaces is written only when a later character arrives, so "a \t b" becomes "a b".
    // The trim above keeps the first word from getting a space before it.
    if (in_space) out.push_back(' ');
    in_space = false;
    // Moving on by one byte is enough inside a longer character: its continuation bytes, 0x80 to
    // 0xBF, match none of the first bytes that leading_space_len looks for.
    out.push_back(s.front());
    s.remove_prefix(1);
  }
  return out;
}

namespace {

// Small letter of a capital one in the Latin, Greek and Cyrillic blocks.
std::uint32_t fold_code_point(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1 letters, not the sign ×
  // In these blocks a capital is followed directly by its small letter. Where capitals are even,
  // 0x100 becomes 0x101 and 0x101 stays; where they are odd, 0x139 becomes 0x13A. Using the wrong
  // parity would turn small letters into their neighbours.
  auto pair_even = [](std::uint32_t v) { return v % 2 == 0 ? v + 1 : v; };
  auto pair_odd = [](std::uint32_t v) { return v % 2 == 1 ? v + 1 : v; };
  if (c >= 0x100 && c <= 0x137) return pair_even(c);  // Latin Extended-A
  if (c >= 0x139 && c <= 0x148) return pair_odd(c);
  if (c >= 0x14A && c <= 0x177) return pair_even(c);
  // The small form of this letter lies back in Latin-1, not beside the capital.
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return pair_odd(c);
  if (c == 0x386) return 0x3AC;  // Greek
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;  // Cyrillic
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x460 && c <= 0x481) return pair_even(c);
  if (c >= 0x48A && c <= 0x4BF) return pair_even(c);
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return pair_odd(c);
  if (c >= 0x4D0 && c <= 0x52F) return pair_even(c);
  return c;
}

// Has no four-byte form, so `c` must be below 0x10000. fold_case passes two-byte characters, at
// most 0x7FF before folding.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string fold_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Only one- and two-byte sequences hold letters that fold here.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      // D0 90 gives 0x410, which folds to 0x430 and is written back as D0 B0.
      const std::uint32_t c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      append_utf8(out, fold_code_point(c));
      i += 2;
      continue;
    }
    // Bytes of longer sequences and stray bytes are copied as they are; only ASCII is folded here.
    out.push_back(static_cast<char>(b0 < 0x80 ? fold_code_point(b0) : b0));
    ++i;
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // `n` counts the continuation bytes still to come, and `cp` starts with the payload bits of
    // the first byte.
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // The last continuation byte would be at i + n, so a sequence cut short by the end is refused
    // before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Each length has a smallest value it may carry. C0 80 decodes to 0, which fits in one byte,
    // so it fails here.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view strip_trailing(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view strip_leading(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty `from` would be found at `pos` again and again, and the loop would never end.
  if (from.empty()) return std::string(s);
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search goes on after the match, so inserted text is not searched: "aaa" with "aa"
    // replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace launcher::text
