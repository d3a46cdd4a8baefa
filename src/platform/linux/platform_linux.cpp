// Operating-system facilities on Linux.
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/errno_text.h"
#include "core/owned_threads.h"
#include "platform/linux/proc_path.h"
#include "platform/platform.h"

// Wraps the system calls behind the launcher's platform interface: environment, child processes,
// flushing and replacing files, desktop handlers and file metadata. Children run in two ways:
// `capture_output` waits for its child in the calling thread, while `start_process` hands the pid
// to `reap_later`, which waits on a background thread. An update of the running program goes from
// `current_executable_path` to `replace_executable_file`, which renames the new file into place
// or, across file systems, stages a flushed copy beside the target first. The environment is
// shared by the whole process: what `set_env` changes is what later children inherit.
extern char** environ;

namespace launcher::platform {
namespace {

// Waits for a started child in the background so that it leaves no zombie,
// then tells `on_exit`. The shutdown ends the wait: the child goes on, and
// `on_exit` is not called.
void reap_later(pid_t pid, std::function<void()> on_exit) {
  owned_threads::start("child process", [pid, on_exit = std::move(on_exit)](std::stop_token stop) {
    // A pidfd becomes readable when the process ends, so one poll can watch both the child and the
    // stop request; a blocked waitpid could not be woken that way. On failure `child` stays
    // negative and the poll is skipped.
    const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int wake[2] = {-1, -1};
    if (child >= 0 && ::pipe2(wake, O_CLOEXEC) == 0) {
      // If the stop came before this line, the callback runs right here and the byte already waits
      // in the pipe, so poll returns at once. The callback's destructor waits for a call in
      // progress, and it runs at the end of this block, before the pipe is closed below.
      const std::stop_callback on_stop(stop, [&wake] {
        const char byte = 0;
        (void)::write(wake[1], &byte, 1);
      });
      pollfd fds[2] = {{child, POLLIN, 0}, {wake[0], POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {}
    }
    for (const int fd : {child, wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
    // A stop wins even when the child ended at the same moment: `on_exit` may touch things the
    // shutdown is taking down.
    if (stop.stop_requested()) return;
    // Ended (or no descriptor to wait on: then the wait itself blocks).
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Runs on this background thread, not on the one that called `start_process`, and is not told
    // the exit status.
    if (on_exit) on_exit();
  });
}

// Runs `argv` (searched in PATH, no shell) and returns its standard output.
std::optional<std::string> capture_output(const std::vector<std::string>& argv) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; only the dup2 copy on its standard output
  // survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno. `argv` must have at least one
  // element, since the first one names the program.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  // Read to the end before waiting: a child that fills the pipe would block on its write and never
  // exit. End of file comes only because the parent's own write end was closed above.
  while (true) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // Output of a child that was killed or exited with a nonzero code is dropped, even if it looks
  // complete.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Copies `from` to a new file `to` (which must not exist).
std::expected<void, std::string> copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  // Without an overwrite option an existing `to` is an error, so the caller clears the name first.
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec))
    return std::unexpected(ec.message());
  // This flush is best effort, as the copy itself has succeeded; `replace_executable_file` calls
  // `sync_file` afterwards and does report a failure.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  return {};
}

}  // namespace

std::optional<std::string> env(std::string_view name) {
  const std::string key(name);
  // Copied at once, because a later `set_env` may invalidate the pointer. A variable set to
  // nothing gives an empty string, an unset one gives nullopt.
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::string key(name);
  // No value removes the variable, whereas an empty string keeps it set but empty.
  if (value) {
    ::setenv(key.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string user_locale_name() {
  // POSIX precedence, with an empty value counting as unset: LC_ALL="" and LANG="de_DE.UTF-8",
  // with LC_MESSAGES unset, give "de_DE.UTF-8".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(name); v && !v->empty()) return *v;
  }
  return {};
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code ec;
  const std::string link = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return std::unexpected(ec.message());
  // Once a new file has been renamed over the running program, the link text carries the suffix;
  // without it the path names the new file, so a second replacement still hits the right place.
  return std::filesystem::path(linux_detail::executable_from_proc_link(link));
}

std::expected<ProcessId, std::string> start_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& working_dir,
                                                    std::function<void()> on_exit) {
  std::error_code ec;
  // The child changes its folder before it starts the program.
  const std::filesystem::path exe = std::filesystem::absolute(program, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<std::string> storage;
  storage.push_back(exe.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only after `storage` is complete, since growing it could move the
  // strings. It must outlive the spawn call.
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty `working_dir` leaves the child in this process's current folder.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(errno_text(rc));
  reap_later(pid, std::move(on_exit));
  return static_cast<ProcessId>(pid);
}

namespace {
// Opens `path` with `flags`, hands the descriptor to `flush` and waits for it.
std::expected<void, std::string> flush_through(const std::filesystem::path& path, int flags, int (*flush)(int)) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(errno_text(errno));
  const int rc = flush(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(errno_text(err));
  return {};
}
}  // namespace

std::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  return flush_through(path, O_RDONLY | O_CLOEXEC, ::fsync);
}

std::expected<void, std::string> sync_written_files(const std::filesystem::path& folder,
                                                    const std::vector<std::filesystem::path>&) {
  // syncfs flushes the whole file system that holds `folder`, so the list of files is not needed,
  // but they must lie on that same file system.
  return flush_through(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, ::syncfs);
}

std::expected<void, std::string> replace_executable_file(const std::filesystem::path& new_file,
                                                         const std::filesystem::path& target) {
  struct stat old_st {};
  // Keeps the permission bits of the file being replaced and drops the type bits: 0100750 & 07777
  // is 0750. With no target there yet, 0755 is used.
  const mode_t mode = ::stat(target.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777) : 0755;
  // Set before the rename, so the target name never shows a file that lacks its execute bits.
  if (::chmod(new_file.c_str(), mode) != 0) return std::unexpected(errno_text(errno));
  // rename swaps the name in one step: others see the old file or the new one, never a mixture,
  // and a running program keeps its old file open.
  if (::rename(new_file.c_str(), target.c_str()) == 0) return {};
  if (errno != EXDEV) return std::unexpected(errno_text(errno));
  // Another file system: copy beside the target first, then rename there.
  std::filesystem::path staged = target;
  // The process id keeps two launchers from sharing a staged file: target "/opt/app" with pid 4321
  // gives "/opt/app.new.4321". A leftover of that name is removed first because `copy_new_file`
  // refuses an existing one.
  staged += ".new." + std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::remove(staged, ec);
  if (auto c = copy_new_file(new_file, staged); !c) return c;
  // The data must be on disk before the rename; otherwise a power loss could leave the target name
  // on an incomplete file.
  if (auto synced = sync_file(staged); !synced) {
    std::filesystem::remove(staged, ec);
    return synced;
  }
  if (::chmod(staged.c_str(), mode) != 0 || ::rename(staged.c_str(), target.c_str()) != 0) {
    const int err = errno;
    std::filesystem::remove(staged, ec);
    return std::unexpected(errno_text(err));
  }
  // The target is already in place, so a source that cannot be removed does not count as a
  // failure.
  std::filesystem::remove(new_file, ec);
  return {};
}

std::expected<void, std::string> replace_running_executable(const std::filesystem::path& new_file) {
  auto exe = current_executable_path();
  if (!exe) return std::unexpected(exe.error());
  return replace_executable_file(new_file, *exe);
}

std::expected<void, std::string> open_uri(std::string_view uri) {
  const std::string text(uri);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(message);
}

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(folder).c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  auto opened = open_uri(uri);
  g_free(uri);
  return opened;
}

std::optional<std::filesystem::path> desktop_folder() {
  if (auto out = capture_output({"xdg-user-dir", "DESKTOP"})) {
    std::string p = *out;
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    // Anything but an absolute path falls through to the Desktop folder under HOME, as does a
    // missing or failing tool. Whether the folder exists is not checked here.
    if (!p.empty() && p.front() == '/') return std::filesystem::path(p);
  }
  auto home = env("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / "Desktop";
}

namespace {
FileStat to_file_stat(const struct stat& st) {
  FileStat out;
  out.type = S_ISREG(st.st_mode)   ? FileStat::Type::Regular
             : S_ISDIR(st.st_mode) ? FileStat::Type::Directory
                                   : FileStat::Type::Other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // tv_nsec is never negative, so tv_sec is the time rounded down.
  out.modified_unix_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return out;
}
}  // namespace

std::optional<FileStat> file_stat(const std::filesystem::path& path) {
  struct stat st {};
  // Follows links: a link to a regular file counts as Regular, and a dangling one gives nullopt.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return to_file_stat(st);
}

// The folder is opened once and later lookups start from its descriptor. O_PATH needs no read
// permission on the folder. A failed open leaves the handle negative, and then `stat` gives
// nullopt for each name.
FolderFileStat::FolderFileStat(const std::filesystem::path& folder)
    : handle_(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderFileStat::~FolderFileStat() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<FileStat> FolderFileStat::stat(std::string_view relative) const {
  // fstatat ignores the folder's descriptor for an absolute path, so a leading slash is refused.
  if (handle_ < 0 || relative.empty() || relative.front() == '/') return std::nullopt;
  char name[PATH_MAX];
  // The size check leaves room for the terminator: with a 4096-byte buffer the longest name is
  // 4095. An embedded zero byte would cut the name short and look up another file.
  if (relative.size() >= sizeof name || relative.find('\0') != std::string_view::npos) return std::nullopt;
  relative.copy(name, relative.size());
  name[relative.size()] = '\0';
  struct stat st {};
  if (::fstatat(static_cast<int>(handle_), name, &st, 0) != 0) return std::nullopt;
  return to_file_stat(st);
}

bool has_home_folders() { return true; }

bool make_executable_for_readers(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto st = fs::status(file, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using fs::perms;
  const perms p = st.permissions();
  // One execute bit already set means the mode was chosen on purpose or handled before, so it
  // stays, and the result is false: true means that this call changed the file.
  if ((p & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none) return false;
  perms add = perms::none;
  // Each class that may read may now also execute: 0644 becomes 0755, and 0640 becomes 0750.
  if ((p & perms::owner_read) != perms::none) add |= perms::owner_exec;
  if ((p & perms::group_read) != perms::none) add |= perms::group_exec;
  if ((p & perms::others_read) != perms::none) add |= perms::others_exec;
  if (add == perms::none) return false;
  fs::permissions(file, add, fs::perm_options::add, ec);
  return !ec;
}

std::string connect_failure_text(int os_error) { return std::strerror(os_error); }

}  // namespace launcher::platform
