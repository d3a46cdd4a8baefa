// The platform layer on Windows: the wide (UTF-16) API throughout, texts
// converted from and to UTF-8 at this boundary.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "core/command_line.h"
#include "core/owned_threads.h"
#include "core/text.h"
#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::platform {
namespace {
// "The requested operation requires elevation."
constexpr DWORD kErrorElevationRequired = 740;
}  // namespace

using windows_detail::error_text;
using windows_detail::narrow;
using windows_detail::widen;

// Asks twice: the first call, without a buffer, gives the length with the ending null, the second
// the length without it. For the value "abc" n is 4 and got is 3, so the resize drops the null. A
// variable that is not set gives nullopt.
std::optional<std::string> env(std::string_view name) {
  const std::wstring key = widen(name);
  const DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(got);
  return narrow(value);
}

// The C runtime takes an empty value as a request to remove the variable, so nullopt and an empty
// string have the same effect here.
void set_env(std::string_view name, const std::optional<std::string>& value) {
  // Through the C runtime, which also sets the process's own block.
  (void)_wputenv_s(widen(name).c_str(), value ? widen(*value).c_str() : L"");
}

// The arguments of main are ignored: they come in the ANSI code page, which can lose characters.
// The wide command line is split again instead.
std::vector<std::string> command_line_arguments(int, char**) {
  return split_windows_command_line(narrow(GetCommandLineW()));
}

// Gives null on failure with errno set by the C runtime, so a caller must read errno before
// another call changes it.
std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), widen(mode).c_str());
}

// Gives an empty string when the system has no answer, so callers need a default of their own.
std::string user_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return {};
  return narrow(name);
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(error_text(GetLastError()));
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves
    // that the path is whole. A 300-character path fills the first 260, then fits after the
    // doubling to 520.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

namespace {
// Closes `process` once it has ended and then tells `on_exit` (at once when
// there is no handle to wait on). The shutdown ends the wait: the process goes
// on, and `on_exit` is not called.
void watch_process(HANDLE process, std::function<void()> on_exit) {
  if (!on_exit) {
    if (process) CloseHandle(process);
    return;
  }
  if (!process) {
    on_exit();
    return;
  }
  owned_threads::start("child process", [process, on_exit = std::move(on_exit)](std::stop_token stop) {
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopped) {
      const std::stop_callback on_stop(stop, [stopped] { SetEvent(stopped); });
      const HANDLE waited[2] = {process, stopped};
      WaitForMultipleObjects(2, waited, FALSE, INFINITE);
    } else {
      WaitForSingleObject(process, INFINITE);
    }
    if (stopped) CloseHandle(stopped);
    CloseHandle(process);
    if (!stop.stop_requested()) on_exit();
  });
}
}  // namespace

std::expected<ProcessId, std::string> start_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& working_dir,
                                                    std::function<void()> on_exit) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::absolute(program, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<std::string> all{narrow(exe.native())};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring line = widen(join_windows_command_line(all));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const wchar_t* dir = working_dir.empty() ? nullptr : working_dir.c_str();
  if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi)) {
    CloseHandle(pi.hThread);
    watch_process(pi.hProcess, std::move(on_exit));
    return static_cast<ProcessId>(pi.dwProcessId);
  }
  const DWORD err = GetLastError();
  if (err != kErrorElevationRequired) return std::unexpected(error_text(err));
  // The program asks for administrator rights (error 740): the shell asks the
  // user and starts it elevated.
  const std::string params = join_windows_command_line(all);
  // Everything after the program name (the shell takes the program apart).
  const std::size_t skip = params.find('"', 1) + 1;
  const std::wstring wparams = widen(std::string_view(params).substr(std::min(skip, params.size())));
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  sei.lpVerb = L"runas";
  sei.lpFile = exe.c_str();
  sei.lpParameters = wparams.c_str();
  sei.lpDirectory = dir;
  sei.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&sei)) return std::unexpected(error_text(GetLastError()));
  ProcessId id = 0;
  if (sei.hProcess) id = static_cast<ProcessId>(GetProcessId(sei.hProcess));
  watch_process(sei.hProcess, std::move(on_exit));
  return id;
}

std::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(error_text(GetLastError()));
  const BOOL ok = FlushFileBuffers(h);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return std::unexpected(error_text(err));
  return {};
}

// A volume's own flush needs administrator rights; each file's flush does not.
std::expected<void, std::string> sync_written_files(const std::filesystem::path&,
                                                    const std::vector<std::filesystem::path>& files) {
  for (const auto& f : files) {
    if (auto r = sync_file(f); !r) return r;
  }
  return {};
}

// Two renames: target to target.old, then new_file to target. If the second fails, the first is
// undone, so the program keeps its name.
std::expected<void, std::string> replace_executable_file(const std::filesystem::path& new_file,
                                                         const std::filesystem::path& target) {
  // A running program's file cannot be overwritten or removed, but it can be
  // renamed: the old image moves aside (removed at the next start, or at the
  // next reboot), and the new file takes its name.
  std::filesystem::path old = target;
  old += L".old";
  // With no target yet there is nothing to move aside, and the new file simply takes the name.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // A leftover from an earlier update may still be running and refuse deletion, so the result is
    // not checked here. The move below then fails and returns its error with the target still in
    // place.
    DeleteFileW(old.c_str());
    if (!MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING))
      return std::unexpected(error_text(GetLastError()));
    // A null destination means deletion at the next reboot. This needs administrator rights, so a
    // failure is ignored: it costs no more than a leftover file.
    MoveFileExW(old.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // COPY_ALLOWED lets new_file come from another volume, where a rename is impossible.
  // WRITE_THROUGH holds the return until the move has reached the disk.
  if (!MoveFileExW(new_file.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    // Kept before the move back, which would overwrite the code of the real failure.
    const DWORD err = GetLastError();
    MoveFileExW(old.c_str(), target.c_str(), 0);  // put the old program back
    return std::unexpected(error_text(err));
  }
  // Without the running image the old file goes at once.
  DeleteFileW(old.c_str());
  return {};
}

// After success this process still runs from the renamed image; the new program takes effect at
// the next start.
std::expected<void, std::string> replace_running_executable(const std::filesystem::path& new_file) {
  auto exe = current_executable_path();
  if (!exe) return std::unexpected(exe.error());
  return replace_executable_file(new_file, *exe);
}

namespace {
std::expected<void, std::string> shell_open(const std::wstring& what) {
  const auto rc =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", what.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc > 32) return {};
  return std::unexpected(error_text(static_cast<DWORD>(rc)));
}
}  // namespace

std::expected<void, std::string> open_uri(std::string_view uri) {
  // Only web addresses: anything else handed to the shell could start a program.
  const auto colon = uri.find(':');
  const std::string scheme = text::to_lower_ascii(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
  if (scheme != "http" && scheme != "https") return std::unexpected("not a web address: " + std::string(uri));
  return shell_open(widen(uri));
}

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // The shell would run a program file given to it, so only an existing folder goes on. A failed
  // check counts as "not a folder".
  if (!std::filesystem::is_directory(abs, ec)) return std::unexpected(error_text(ERROR_PATH_NOT_FOUND));
  return shell_open(abs.native());
}

// Asks the shell first, because the desktop can be moved away from the user's profile; the
// profile's Desktop folder is just the fallback and is not checked for existence.
std::optional<std::filesystem::path> desktop_folder() {
  wchar_t* p = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &p) != S_OK) {
    // The buffer is the caller's to free even when the call fails.
    if (p) CoTaskMemFree(p);
    auto profile = env("USERPROFILE");
    if (!profile || profile->empty()) return std::nullopt;
    return std::filesystem::path(widen(*profile)) / L"Desktop";
  }
  std::filesystem::path out(p);
  CoTaskMemFree(p);
  return out;
}

namespace {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDelta = 116444736000000000LL;

FileStat to_file_stat(const WIN32_FILE_ATTRIBUTE_DATA& d) {
  FileStat out;
  out.type = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileStat::Type::Directory
             : (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? FileStat::Type::Other
                                                             : FileStat::Type::Regular;
  out.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) |
                                d.ftLastWriteTime.dwLowDateTime) -
      kEpochDelta;
  // Rounded down, also before 1970.
  out.modified_unix_sec = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
  return out;
}

// Each failure, be it a missing file or denied access, gives the same nullopt.
std::optional<FileStat> stat_wide(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &d)) return std::nullopt;
  return to_file_stat(d);
}
}  // namespace

std::optional<FileStat> file_stat(const std::filesystem::path& path) { return stat_wide(path.c_str()); }

// The folder's path, kept for the look-ups (Windows has no look-up relative
// to an open folder handle in its everyday API).
FolderFileStat::FolderFileStat(const std::filesystem::path& folder)
    : handle_(reinterpret_cast<std::intptr_t>(new std::filesystem::path(folder.empty() ? L"." : folder))) {}

// The path made by the constructor is owned by this object and held as an integer in handle_, so
// the cast must name the same type as the new.
FolderFileStat::~FolderFileStat() { delete reinterpret_cast<std::filesystem::path*>(handle_); }

std::optional<FileStat> FolderFileStat::stat(std::string_view relative) const {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return std::nullopt;
  const auto& folder = *reinterpret_cast<const std::filesystem::path*>(handle_);
  std::wstring rel = widen(relative);
  for (auto& c : rel)
    if (c == L'/') c = L'\\';
  return stat_wide((folder / rel).c_str());
}

bool has_home_folders() { return false; }

bool make_executable_for_readers(const std::filesystem::path&) { return false; }

std::string connect_failure_text(int os_error) {
  switch (os_error) {
    case WSAECONNREFUSED: return "Connection refused";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAEHOSTUNREACH: return "No route to host";
    default: return std::system_category().message(os_error);
  }
}

}  // namespace launcher::platform
