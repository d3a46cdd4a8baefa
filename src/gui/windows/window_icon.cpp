#include "gui/windows/window_icon.h"

#include <cstdint>

namespace launcher::gui::windows {
namespace {

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

HICON icon_from_png(std::string_view png) {
  // The signature, then the IHDR chunk with the width and height.
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
  for (int i = 0; i < 8; ++i) {
    if (bytes[i] != kSignature[i]) return nullptr;
  }
  const auto width = big_endian(bytes + 16), height = big_endian(bytes + 20);
  if (width == 0 || height == 0 || width > 1024 || height > 1024) return nullptr;
  // The system decodes PNG icon images itself (Vista and later).
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                  static_cast<DWORD>(png.size()), TRUE, 0x00030000, static_cast<int>(width),
                                  static_cast<int>(height), LR_DEFAULTCOLOR);
}

}  // namespace launcher::gui::windows
