// The names of the temporary files of whole-file writes, alike on every platform.
#include <charconv>

#include "core/atomic_file_names.h"

namespace launcher {
namespace {

// A run of ASCII digits that fits `out`.
template <typename T>
bool whole_number(std::string_view digits, T& out) {
  if (digits.empty() || digits.size() > 19) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::filesystem::path atomic_temp_path_for(const std::filesystem::path& path, std::int64_t process_id,
                                           unsigned counter) {
  std::filesystem::path tmp = path;
  tmp += ".tmp." + std::to_string(process_id) + "." + std::to_string(counter);
  return tmp;
}

std::optional<AtomicTempName> parse_atomic_temp_name(std::string_view name) {
  const auto last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) return std::nullopt;
  unsigned counter = 0;
  if (!whole_number(name.substr(last_dot + 1), counter)) return std::nullopt;
  const auto pid_dot = name.rfind('.', last_dot - 1);
  if (pid_dot == std::string_view::npos) return std::nullopt;
  std::int64_t pid = 0;
  if (!whole_number(name.substr(pid_dot + 1, last_dot - pid_dot - 1), pid) || pid <= 0) return std::nullopt;
  constexpr std::string_view kTmp = ".tmp";
  const auto head = name.substr(0, pid_dot);
  if (!head.ends_with(kTmp) || head.size() == kTmp.size()) return std::nullopt;
  return AtomicTempName{std::string(head.substr(0, head.size() - kTmp.size())), pid};
}

}  // namespace launcher
