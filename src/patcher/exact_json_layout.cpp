/*
 * Steps through JSON text held as a view of what is still unread: each step checks the front and
 * cuts off what matched. A failed step leaves the view as it was, so a caller can try one literal
 * and then another.
 */
#include "patcher/exact_json_layout.h"

#include <charconv>
#include <system_error>

#include "core/text.h"

namespace launcher::patcher {

bool ExactJsonLayout::take(std::string_view literal) {
  if (!rest_.starts_with(literal)) return false;
  rest_.remove_prefix(literal.size());
  return true;
}

std::optional<std::string_view> ExactJsonLayout::string() {
  if (!rest_.starts_with('"')) return std::nullopt;
  const auto end = rest_.find('"', 1);
  if (end == std::string_view::npos) return std::nullopt;
  const auto body = rest_.substr(1, end - 1);
  bool ascii = true;
  for (const char c : body) {
    const auto u = static_cast<unsigned char>(c);
    // Refusing a backslash also proves that the quote found above closes the string: an escaped
    // quote would leave a backslash as the body's last byte.
    if (u < 0x20 || c == '\\') return std::nullopt;
    ascii = ascii && u < 0x80;
  }
  if (!ascii && !text::valid_utf8(body)) return std::nullopt;
  rest_.remove_prefix(end + 1);
  return body;
}

bool ExactJsonLayout::string(std::string& out) {
  const auto body = string();
  if (!body) return false;
  out.assign(*body);
  return true;
}

bool ExactJsonLayout::boolean(bool& out) {
  if (take("true")) return out = true;
  if (take("false")) return !(out = false);
  return false;
}

bool ExactJsonLayout::number(std::uint64_t& out) {
  std::size_t n = 0;
  while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
  if (n == 0 || (n > 1 && rest_[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + n, out);
  // Too many digits for 64 bits, such as 18446744073709551616, fail here.
  if (ec != std::errc{} || end != rest_.data() + n) return false;
  rest_.remove_prefix(n);
  return true;
}

}  // namespace launcher::patcher
