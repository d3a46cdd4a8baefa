/*
 * Fills the hooks of SelfUpdatePlatform with lambdas that capture nothing, so the returned struct
 * can be copied and kept freely.
 */
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/self_update.h"
#include "app/single_instance.h"
#include "platform/platform.h"

namespace launcher {

SelfUpdatePlatform default_self_update_platform() {
  SelfUpdatePlatform p;
  p.current_exe = [] { return platform::current_executable_path(); };
  p.temp_dir = [] {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
  };
  p.sync_file = [](const std::filesystem::path& file) { return platform::sync_file(file); };
  p.replace_exe = [](const std::filesystem::path& new_file) { return platform::replace_running_executable(new_file); };
  p.start_detached = [](const std::filesystem::path& exe) -> std::expected<void, std::string> {
    std::error_code ec;
    // Read before the instance is let go, so a failure here leaves this launcher still holding its
    // claim.
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(ec.message());
    // The new build takes over the single instance; this process ends next.
    app::release_kept_instance();
    auto pid = platform::start_process(exe, {}, cwd);
    if (!pid) return std::unexpected(pid.error());
    return {};
  };
  p.exit_process = [] {
    // _Exit runs no atexit handlers or static destructors and need not write out buffered C
    // streams, so they are flushed first.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  return p;
}

}  // namespace launcher
