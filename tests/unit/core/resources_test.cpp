// The images compiled into the program: right format, size and weight.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "launcher/launcher_resources.h"

namespace launcher {
namespace {

struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Reads n bytes, high byte first: 04 B0 gives 1200. The cast keeps bytes of 0x80 and above from
// being sign-extended into v. The caller must make sure that at + n lies within s.
std::uint32_t be(std::string_view s, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Width and height from a PNG's header chunk; also requires 8-bit RGBA.
std::optional<Size> png_size(std::string_view s) {
  // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 + 4 + 13 + 4), so the fixed
  // offsets below stay in range.
  if (s.size() < 33 || s.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || s.substr(12, 4) != "IHDR")
    return std::nullopt;
  if (s[24] != 8 || s[25] != 6) return std::nullopt;
  return Size{be(s, 16, 4), be(s, 20, 4)};
}

// Width and height from a JPEG's start-of-frame segment.
std::optional<Size> jpeg_size(std::string_view s) {
  if (s.size() < 4 || be(s, 0, 2) != 0xFFD8 || be(s, s.size() - 2, 2) != 0xFFD9) return std::nullopt;
  std::size_t i = 2;
  while (i + 9 < s.size()) {
    if (static_cast<unsigned char>(s[i]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(s[i + 1]);
    const std::uint32_t len = be(s, i + 2, 2);
    // A frame header stores the height before the width, hence i + 5 for the height and i + 7 for
    // the width.
    if (marker >= 0xC0 && marker <= 0xC3) return Size{be(s, i + 7, 2), be(s, i + 5, 2)};
    // The length counts its own two bytes but not the two marker bytes, so a length of 16 moves i
    // by 18.
    i += 2 + len;
  }
  return std::nullopt;
}

TEST(Resources, Images) {
  EXPECT_EQ(jpeg_size(resources::background_jpg()), (Size{1200, 750}));
  EXPECT_LE(resources::background_jpg().size(), 150u * 1024);
  EXPECT_EQ(png_size(resources::logo_png()), (Size{129, 112}));
  EXPECT_EQ(png_size(resources::icon_png()), (Size{256, 256}));
}

TEST(Resources, ImageHeaderReadersRejectOtherData) {
  EXPECT_EQ(jpeg_size(resources::logo_png()), std::nullopt);
  EXPECT_EQ(png_size(resources::background_jpg()), std::nullopt);
  EXPECT_EQ(png_size(""), std::nullopt);
}

}  // namespace
}  // namespace launcher
