#pragma once
// A text that stands for a translation key: "__qvi18n:" + key.
#include <string>
#include <string_view>

namespace launcher {

inline constexpr std::string_view kTranslationMarker = "__qvi18n:";
inline bool is_translation_marker(std::string_view text) { return text.starts_with(kTranslationMarker); }
inline std::string marker(std::string_view key) { return std::string(kTranslationMarker) + std::string(key); }

}  // namespace launcher
