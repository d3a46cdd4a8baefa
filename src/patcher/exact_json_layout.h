#pragma once
// A cursor over JSON text that must follow one exact layout, the one our own
// writers produce. Every step either matches and moves on or answers false,
// leaving the caller to hand the text to the general JSON reader instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

class ExactJsonLayout {
 public:
  explicit ExactJsonLayout(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }
  // The literal text, byte for byte.
  bool take(std::string_view literal);
  // A string without escapes or control characters, valid UTF-8.
  std::optional<std::string_view> string();
  bool string(std::string& out);
  bool boolean(bool& out);
  // Digits without a leading zero (a lone "0" aside), within 64 bits.
  bool number(std::uint64_t& out);

 private:
  std::string_view rest_;
};

}  // namespace launcher::patcher
