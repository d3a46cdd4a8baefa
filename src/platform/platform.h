#pragma once
// Operating-system facilities behind one small interface; one implementation
// per platform (linux/, windows/), chosen by the build. Code outside the platform
// layer uses these instead of system headers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::platform {

// An environment variable; nullopt when unset.
std::optional<std::string> env(std::string_view name);

// Sets (or with nullopt removes) an environment variable of this process.
void set_env(std::string_view name, const std::optional<std::string>& value);

// The program's arguments as UTF-8 texts, the program first: argv as it is on
// Linux; on Windows the process's wide command line, split by Windows rules
// (argv there is in the narrow code page).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// std::fopen for a path (on Windows the path is wide text, which fopen cannot take).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The user's locale name ("ru_RU.UTF-8", "uk-UA"); "" when none is known.
std::string user_locale_name();

// The file of the running executable.
std::expected<std::filesystem::path, std::string> current_executable_path();

using ProcessId = std::int64_t;

// Starts `program` with `args` (not including the program itself) in
// `working_dir`, inheriting the standard streams and the environment, and
// does not wait for it (the child is reaped in the background). A relative
// `program` is taken relative to the current folder of this process. The
// error is the system's error text. `on_exit`, when given, is called on a
// thread of its own once the started process has ended (not when the start
// fails; at once after a start whose process cannot be watched).
std::expected<ProcessId, std::string> start_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& working_dir,
                                                    std::function<void()> on_exit = {});

// Writes what the system still holds in memory of the file at `path` to the
// disk and waits for it, so that a power cut after a rename cannot leave an
// empty or partial file under the new name. The error is the system's text.
std::expected<void, std::string> sync_file(const std::filesystem::path& path);

// The same for `files`, all written below `folder`, at once: one flush of the
// whole file system that holds `folder` where the system has one (syncfs on
// Linux), each file's own flush otherwise (FlushFileBuffers on Windows).
std::expected<void, std::string> sync_written_files(const std::filesystem::path& folder,
                                                    const std::vector<std::filesystem::path>& files);

// Bytes an unprivileged program may still write on the file system that holds
// `path` (an existing file or folder). The error is the system's text.
std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& path);

// A file opened for reading at any offset, with no shared file position
// (pread on Linux, ReadFile at an offset on Windows).
class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile();
  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  // The error is the system's text.
  static std::expected<RandomAccessFile, std::string> open(const std::filesystem::path& path);
  bool is_open() const { return handle_ != kClosed; }
  // Reads up to bytes.size() bytes at `offset`: how many were read (0 at the
  // end of the file), or the system's error text.
  std::expected<std::size_t, std::string> read_at(std::span<std::byte> bytes, std::uint64_t offset) const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit RandomAccessFile(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = kClosed;
};

// Makes `new_file` the executable file at `target` while a process running
// from `target` keeps running from its old image. `new_file` is consumed
// (moved, or copied and removed when it lives on another file system) and
// gets the old file's permissions.
std::expected<void, std::string> replace_executable_file(const std::filesystem::path& new_file,
                                                         const std::filesystem::path& target);
// The same for the executable of this process.
std::expected<void, std::string> replace_running_executable(const std::filesystem::path& new_file);

// Whether this user may create, rename and remove files in `folder`, judged
// for the effective user as the system would judge the write: false when the
// system refuses it (permissions, a read-only file system or mount); the
// error is the system's text when it cannot tell (for example no such folder).
std::expected<bool, std::string> folder_writable(const std::filesystem::path& folder);

// Opens `uri` with the user's default handler (browser, file manager), never
// through a shell command line.
std::expected<void, std::string> open_uri(std::string_view uri);
// Shows `folder` in the user's file manager.
std::expected<void, std::string> open_folder(const std::filesystem::path& folder);

// The user's desktop folder (it may not exist); nullopt when no home is known.
std::optional<std::filesystem::path> desktop_folder();

// A shortcut to a program on the user's desktop.
struct DesktopShortcut {
  std::string stem;                   // file name without extension; also the shown name
  std::filesystem::path target;       // the program
  std::filesystem::path working_dir;  // empty: none
  std::filesystem::path icon;         // an image file; empty: the program's own
};
enum class ShortcutOutcome { Created, AlreadyThere };
// The file of the shortcut named `stem` in `folder`: "{stem}.desktop" on
// Linux, "{stem}.lnk" on Windows.
std::filesystem::path desktop_shortcut_path(const std::filesystem::path& folder, std::string_view stem);
// Creates the shortcut in `folder` (which must exist) unless one of that name exists (an
// existing one is never changed, whatever it points to). On Linux a
// "{stem}.desktop" launcher entry, executable and marked trusted where the
// desktop honours that; on Windows a shell link with the program's own icon. The error is the system's error text.
std::expected<ShortcutOutcome, std::string> create_desktop_shortcut(const std::filesystem::path& folder,
                                                                    const DesktopShortcut& shortcut);

// Number of logical processors, at least 1.
unsigned hardware_concurrency();

// Number of logical processors the system reports, 0 when it reports none.
unsigned reported_processor_count();

// What one metadata read of a file tells (links followed).
struct FileStat {
  enum class Type { Regular, Directory, Other };
  Type type = Type::Other;
  std::uint64_t size = 0;
  // Last modification in whole seconds since 1970-01-01 UTC, rounded down
  // (negative before 1970).
  std::int64_t modified_unix_sec = 0;
};

// Type, length and modification time of `path` in one system call; nullopt
// when the file does not exist or its metadata cannot be read.
std::optional<FileStat> file_stat(const std::filesystem::path& path);

// The same for many files below one folder, named by relative paths with '/'
// between segments: the folder is opened once and each look-up starts there,
// which spares building a full path and walking it from the root every time.
class FolderFileStat {
 public:
  explicit FolderFileStat(const std::filesystem::path& folder);
  ~FolderFileStat();
  FolderFileStat(const FolderFileStat&) = delete;
  FolderFileStat& operator=(const FolderFileStat&) = delete;

  // What file_stat(folder / relative) gives (nullopt also when the folder
  // itself cannot be opened).
  std::optional<FileStat> stat(std::string_view relative) const;

 private:
  std::intptr_t handle_;  // the system's handle of the open folder, or -1
};

// Whether the system keeps per-user folders under HOME and the XDG variables
// (Linux). Windows has only APPDATA and LOCALAPPDATA: a HOME set there (by a
// Unix-like shell) names no folder of the user's profile.
bool has_home_folders();

// Gives execute permission to whoever may read `file`, a regular file with no
// execute bit at all; true when its mode changed. Windows starts a program by
// its name, not by mode bits: there it changes nothing.
bool make_executable_for_readers(const std::filesystem::path& file);

// The reason for a connect that failed with the system's error `os_error`,
// worded as on Linux on every system (Winsock's codes are not errno values).
std::string connect_failure_text(int os_error);

}  // namespace launcher::platform
