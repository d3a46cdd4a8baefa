#pragma once
// Self-update: fetches the offered launcher build into a staging file, checks
// its SHA-256 against the offer, puts it in place of the running executable,
// starts it and ends this process. Any failure ends in a ShowMessage dialog
// and the running launcher goes on.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/self_update_control.h"
#include "core/messages_fwd.h"
#include "core/updater_version_info.h"

namespace launcher {

inline constexpr std::string_view kStagingFileName = "launcher_update.download.exe";
inline constexpr std::string_view kTempStagingFileName = "launcher_update_new.exe";
inline constexpr std::string_view kDefaultLauncherRef = "updater/Launcher.exe";

// A download that delivers no byte for this long is abandoned.
inline constexpr std::chrono::seconds kSelfUpdateStallTimeout{60};
// The whole download (or copy from a local folder) must end within this time:
// a mirror that sends a byte now and then never stalls, but never ends either.
inline constexpr std::chrono::minutes kSelfUpdateTimeLimit{20};
// Progress reports (SelfUpdateProgress) come at most this often.
inline constexpr std::chrono::milliseconds kSelfUpdateProgressInterval{200};
// The most a new launcher may weigh when its version document does not state
// its size; a download that grows past the limit stops.
inline constexpr std::uint64_t kMaxSelfUpdateBytes = std::uint64_t{512} << 20;

// The operating-system facilities the self-update uses; the defaults are the
// platform layer's. Tests replace the ones that would end the process.
struct SelfUpdatePlatform {
  std::function<std::expected<std::filesystem::path, std::string>()> current_exe;
  std::function<std::filesystem::path()> temp_dir;
  // Writes the file's content through to the disk and waits for it.
  std::function<std::expected<void, std::string>(const std::filesystem::path& file)> sync_file;
  // Makes `new_file` the executable file of the running program.
  std::function<std::expected<void, std::string>(const std::filesystem::path& new_file)> replace_exe;
  // Starts `exe` with no arguments, without waiting.
  std::function<std::expected<void, std::string>(const std::filesystem::path& exe)> start_detached;
  // Ends the process with status 0 at once.
  std::function<void()> exit_process;
};
SelfUpdatePlatform default_self_update_platform();

// Where the staging file goes: beside the executable, or in the temporary
// folder when the executable's path has no parent.
std::filesystem::path self_update_staging_path(const std::filesystem::path& exe, const std::filesystem::path& temp_dir);

// The download target of an offer: an absolute `url` as it stands, else the
// `url` (or "updater/Launcher.exe" when blank) under `source_base_url`.
std::expected<std::string, std::string> self_update_download_target(const UpdaterVersionInfo& info);

struct SelfUpdateOptions {
  SelfUpdatePlatform platform = default_self_update_platform();
  std::chrono::milliseconds stall_timeout = kSelfUpdateStallTimeout;
  std::chrono::milliseconds time_limit = kSelfUpdateTimeLimit;
  std::chrono::milliseconds progress_interval = kSelfUpdateProgressInterval;
  // Used when the offer carries no size.
  std::uint64_t max_bytes = kMaxSelfUpdateBytes;
  // Null: the process's own (self_update_control()).
  SelfUpdateControl* control = nullptr;
};

// What the failures say first, before the detail.
inline constexpr std::string_view kSelfUpdateDownloadFailed = "Не удалось скачать обновление лаунчера: ";
inline constexpr std::string_view kSelfUpdateCancelledText = "Загрузка обновления лаунчера отменена";
inline constexpr std::string_view kSelfUpdateBusyText = "Обновление лаунчера уже загружается";

// The whole task, one at a time (a second one while one runs returns
// kSelfUpdateBusyText at once). Logs the acceptance of the offer, reports the
// download with SelfUpdateProgress events (active, then inactive at the end)
// and stops when the control's cancel is asked for (kSelfUpdateCancelledText,
// no dialog). On success the process ends (through platform.exit_process)
// and this returns only if that hook returns. On failure it logs the failure,
// sends ShowMessage (translated title and hint in `language`) and returns the
// failure text, which names the step that failed.
std::expected<void, std::string> run_self_update(const UpdaterVersionInfo& offer, std::string_view language,
                                                 const EventSender& events, const SelfUpdateOptions& options = {});

// Start-up clean-up of staging files that an interrupted update left behind.
void cleanup_self_update_staging(const SelfUpdatePlatform& platform = default_self_update_platform());

}  // namespace launcher
