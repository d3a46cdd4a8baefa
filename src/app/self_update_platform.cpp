#include "app/self_update.h"

namespace launcher {

SelfUpdatePlatform default_self_update_platform() {
  SelfUpdatePlatform p;
  p.current_exe = []() -> std::expected<std::filesystem::path, std::string> { return std::unexpected(std::string("TODO")); };
  p.temp_dir = [] { return std::filesystem::temp_directory_path(); };
  p.replace_exe = [](const std::filesystem::path&) -> std::expected<void, std::string> { return std::unexpected(std::string("TODO")); };
  p.start_detached = [](const std::filesystem::path&) -> std::expected<void, std::string> { return std::unexpected(std::string("TODO")); };
  p.exit_process = [] {};
  return p;
}

}  // namespace launcher
