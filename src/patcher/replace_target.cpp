#include "patcher/replace_target.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

fs::path self_executable_of(const PatcherContext& ctx) {
  if (!ctx.self_executable.empty()) return ctx.self_executable;
  auto p = platform::current_executable_path();
  return p ? *p : fs::path();
}

}  // namespace

bool is_same_executable(const fs::path& target, const fs::path& self) {
  if (self.empty()) return false;
  std::error_code e1, e2;
  const auto a = fs::canonical(target, e1);
  const auto b = fs::canonical(self, e2);
  if (!e1 && !e2) return a == b;
  return text::to_lower_ascii(path_to_utf8(target)) == text::to_lower_ascii(path_to_utf8(self));
}

std::expected<void, std::string> replace_target(const PatcherContext& ctx, const fs::path& temp,
                                                const fs::path& target) {
  if (is_same_executable(target, self_executable_of(ctx))) {
    // The running image keeps going from its old file; the new file takes the name.
    if (auto r = platform::replace_executable_file(temp, target); !r)
      return std::unexpected(fmt::format("Ошибка самообновления запущенного Launcher.exe ({} -> {}): {}",
                                         path_to_utf8(temp), path_to_utf8(target), r.error()));
    return {};
  }
  std::error_code ec;
  // One atomic rename over the target: a reader sees the old file or the new one, never neither.
  fs::rename(temp, target, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Ошибка замены файла {} -> {}: {}", path_to_utf8(temp), path_to_utf8(target), ec.message()));
  return {};
}

}  // namespace launcher::patcher
