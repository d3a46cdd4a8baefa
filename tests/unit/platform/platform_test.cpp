/*
 * Checks the Linux platform layer against real processes, files and environment variables. Small
 * shell scripts stand in for programs, and the files they write are the proof of how they were
 * started. They run beside the test, so their output is polled for rather than read at once.
 * Changes of folder and environment are made through scoped helpers, or in a forked child where a
 * library remembers what it read first. file_stat is checked against known values and then serves
 * as the yardstick for FolderFileStat.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/linux/proc_path.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

using test::slurp;

// Waits (up to 10 s) until `p` exists with content ending in a new line.
std::string wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 1000; ++i) {
    std::string s = slurp(p);
    // The last new line is the sign that the script has finished writing; a half-written file is
    // read again. Scripts used with this helper must therefore end their output with one.
    if (!s.empty() && s.back() == '\n') return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An empty string after the time limit makes the caller's comparison fail instead of hanging the
  // test.
  return {};
}

void write_script(const std::filesystem::path& p, const std::string& body) {
  // The stream is a temporary, closed at the end of this statement. Linux refuses to execute a
  // file that is still open for writing.
  std::ofstream(p) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

// Linux adds " (deleted)" to the /proc link of a program whose file was removed or replaced while
// it runs. Only that ending is cut off; the same words inside a folder name stay.
TEST(Platform, ExecutableFromProcLink) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/launcher/launcher", "/opt/launcher/launcher"},
      {"/opt/launcher/launcher (deleted)", "/opt/launcher/launcher"},
      {"/opt/my (deleted) dir/launcher", "/opt/my (deleted) dir/launcher"},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(linux_detail::executable_from_proc_link(link), want);
}

TEST(Platform, StartProcessInWorkingDirectory) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "game" / "system");
  // The script writes its folder, then each argument followed by '|', so an empty argument is
  // still visible. out.txt is a relative name and lands in the child's working folder, which shows
  // where the child runs.
  write_script(dir.path() / "game" / "system" / "client.sh", "{ pwd; printf '%s|' \"$@\"; echo; } > out.txt\n");
  // A relative program is found from this process's folder, not the child's.
  test::ScopedCwd cwd(dir.path());
  auto pid = start_process("game/system/client.sh", {"a b", "", "--x=1"}, dir.path() / "game");
  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_GT(*pid, 0);
  const std::string out = wait_for_file(dir.path() / "game" / "out.txt");
  // The arguments "a b", "" and "--x=1" come out as "a b||--x=1|": the blank did not split the
  // first, and the empty second was not dropped.
  EXPECT_EQ(out, (dir.path() / "game").string() + "\na b||--x=1|\n");
}

// One thing is wrong in each row: no program, no execute permission, or no working folder for a
// good program. The caller must get an error from start_process, not the id of a child that dies
// at once.
TEST(Platform, StartProcessFailures) {
  test::TempDir dir;
  std::ofstream(dir.path() / "not-executable") << "data";
  write_script(dir.path() / "ok.sh", "true\n");
  struct Case {
    std::filesystem::path program, cwd;
  };
  const std::vector<Case> cases = {
      {dir.path() / "missing", dir.path()},
      {dir.path() / "not-executable", dir.path()},
      {dir.path() / "ok.sh", dir.path() / "no-such-folder"},
  };
  for (const auto& c : cases) {
    auto pid = start_process(c.program, {}, c.cwd);
    ASSERT_FALSE(pid.has_value()) << c.program;
    EXPECT_FALSE(pid.error().empty());
  }
}

TEST(Platform, ReplaceExecutableWhileItRuns) {
  test::TempDir dir;
  const auto target = dir.path() / "launcher";
  // The shell reads its script by name, so replace only once it has started.
  write_script(target, ": > started; exec sleep 30\n");
  // Takes away the write permission and gives the group access, a mode unlike that of a newly
  // written file. The comparison below thus shows that the replacement takes over the old file's
  // mode, and that a target without write permission can be replaced.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
  auto pid = start_process(target, {}, dir.path());
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // Polls for up to 10 seconds until the script's first command has left its mark.
  for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path() / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "started"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the shell reach the exec
  const auto fresh = dir.path() / "launcher_update_new";
  std::ofstream(fresh) << "#!/bin/sh\necho new\n";
  auto r = replace_executable_file(fresh, target);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(slurp(target), "#!/bin/sh\necho new\n");
  // The new file is moved, not copied: its own name is gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  const auto perms = std::filesystem::status(target).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                       std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
  // The old image keeps running.
  EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), 0);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);

  // With no new file to install the call fails, and the target keeps the content from the first
  // replacement.
  auto missing = replace_executable_file(dir.path() / "nothing-here", target);
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(slurp(target), "#!/bin/sh\necho new\n");
}

// The answer comes from the xdg-user-dir tool if it can be found, else from HOME plus "Desktop",
// else there is none. The home folder is never created here, so the result does not depend on its
// existence.
TEST(Platform, DesktopFolder) {
  test::TempDir dir;
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(dir.path() / "cfg");
  std::ofstream(dir.path() / "cfg" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  test::ScopedEnv h("HOME", home.string());
  {
    test::ScopedEnv xc("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    // The configured folder is only checked on machines that have the tool.
    if (std::filesystem::exists("/usr/bin/xdg-user-dir")) { EXPECT_EQ(desktop_folder(), home / "Schreibtisch"); }
  }
  {
    // PATH names a folder that does not exist, so no tool is found there.
    test::ScopedEnv path("PATH", (dir.path() / "empty").string());  // no xdg-user-dir to ask
    EXPECT_EQ(desktop_folder(), home / "Desktop");
  }
  {
    test::ScopedEnv path("PATH", (dir.path() / "empty").string());
    // Without the tool and without HOME there is nothing to build a path from, and the result is
    // empty rather than a relative "Desktop".
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(desktop_folder(), std::nullopt);
  }
}

TEST(Platform, OpenUriUsesTheDefaultHandler) {
  test::TempDir dir;
  const auto out = dir.path() / "opened.txt";
  std::filesystem::create_directories(dir.path() / "data" / "applications");
  std::filesystem::create_directories(dir.path() / "config");
  // Stands in for a browser: it writes its first argument to a file, with the new line that
  // wait_for_file looks for.
  write_script(dir.path() / "fake-browser.sh", "printf '%s\\n' \"$1\" > '" + out.string() + "'\n");
  // Registers the script as a handler for https links. %u in Exec is where the address goes.
  std::ofstream(dir.path() / "data" / "applications" / "fake-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << (dir.path() / "fake-browser.sh").string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  // Makes that entry the default for https.
  std::ofstream(dir.path() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n";
  // GIO reads the user folders once per process: ask it from a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child sets its environment before its first GIO call, and the parent's stays as it was. It
  // leaves through _exit, so neither the parent's copied objects are destroyed, which could remove
  // the temporary folder, nor the test runner's exit code run a second time.
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("GIO_USE_VFS", "local", 1);
    const bool ok = open_uri("https://example.com/page?a=1&b=2").has_value();
    // No handler is registered for this scheme, so the call must report failure.
    const bool refused = !open_uri("nosuchscheme-x://thing").has_value();
    ::_exit(ok && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The exit code only tells that the calls answered as expected. The file shows that the handler
  // ran and got the address whole, with its '?' and '&'. The handler may still be at work when the
  // child has ended, hence the wait.
  EXPECT_EQ(wait_for_file(out), "https://example.com/page?a=1&b=2\n");
}

// One metadata read: type, length and the modification time rounded down to
// whole seconds, also before 1970; links are followed.
TEST(Platform, FileStat) {
  test::TempDir tmp;
  const auto dir = tmp.path();
  std::ofstream(dir / "file", std::ios::binary) << "12345";
  ::mkfifo((dir / "fifo").c_str(), 0600);
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");

  // Sets only the modification time; UTIME_OMIT leaves the access time alone.
  const auto set_mtime = [&](std::int64_t sec, long nsec) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
  };
  // Nanoseconds count forward from the second, so {-1, 500'000'000} is half a second before 1970.
  // Rounding down gives -1, where cutting off the fraction would give 0.
  const std::tuple<std::int64_t, long, std::int64_t> times[] = {
      {1'700'000'000, 0, 1'700'000'000},
      {1'700'000'000, 999'999'999, 1'700'000'000},
      {0, 1, 0},
      {-1, 500'000'000, -1},
      {-86'400, 0, -86'400},
  };
  for (const auto& [sec, nsec, want] : times) {
    set_mtime(sec, nsec);
    // The link must report the type, size and time of the file it points to, not its own.
    for (const char* name : {"file", "link"}) {
      const auto st = file_stat(dir / name);
      ASSERT_TRUE(st.has_value()) << name;
      EXPECT_EQ(st->type, FileStat::Type::Regular) << name;
      EXPECT_EQ(st->size, 5u) << name;
      EXPECT_EQ(st->modified_unix_sec, want) << name << " " << sec << "." << nsec;
    }
  }
  EXPECT_EQ(file_stat(dir / "sub")->type, FileStat::Type::Directory);
  EXPECT_EQ(file_stat(dir / "fifo")->type, FileStat::Type::Other);
  // A link to nothing counts as missing, like a name that does not exist or a path that goes on
  // below a regular file.
  EXPECT_FALSE(file_stat(dir / "dangling").has_value());
  EXPECT_FALSE(file_stat(dir / "missing").has_value());
  EXPECT_FALSE(file_stat(dir / "file" / "below").has_value());
}

// Look-ups relative to an open folder answer as file_stat of the joined path.
TEST(Platform, FolderFileStatAnswersAsFileStat) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "game";
  std::filesystem::create_directories(dir / "sub" / "deeper");
  std::ofstream(dir / "file", std::ios::binary) << "12345";
  std::ofstream(dir / "sub" / "deeper" / "x.bin", std::ios::binary) << "1234567";
  ::mkfifo((dir / "fifo").c_str(), 0600);
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");

  const FolderFileStat folder(dir);
  // Each name is asked both ways, and the answers must agree, failures included. The list goes
  // through nested folders, links to files and folders, a dangling link, a path below a file, and
  // "..".
  for (const char* rel : {"file", "sub/deeper/x.bin", "sublink/deeper/x.bin", "link", "dangling", "missing",
                          "file/below", "sub", "fifo", "sub/../file"}) {
    const auto want = file_stat(dir / rel);
    const auto got = folder.stat(rel);
    // The test stops here if only one side has a value, so `got` is not dereferenced when empty
    // below.
    ASSERT_EQ(got.has_value(), want.has_value()) << rel;
    if (want) {
      EXPECT_EQ(got->type, want->type) << rel;
      EXPECT_EQ(got->size, want->size) << rel;
      EXPECT_EQ(got->modified_unix_sec, want->modified_unix_sec) << rel;
    }
  }
  // A fixed value as well, since the comparison alone would also pass if both sides were wrong in
  // the same way.
  EXPECT_EQ(folder.stat("sub/deeper/x.bin")->size, 7u);
  // From here the two calls part ways: joining an empty name to the folder gives the folder
  // itself, which file_stat would find. The same goes for the absolute path, which replaces the
  // folder when joined.
  EXPECT_FALSE(folder.stat("").has_value());
  EXPECT_FALSE(folder.stat((dir / "file").string()).has_value());  // only relative names

  // Opening a folder that is missing or is a file does not fail in the constructor; it shows as an
  // empty result from each look-up tried here.
  const FolderFileStat absent(tmp.path() / "nope");
  EXPECT_FALSE(absent.stat("file").has_value());
  const FolderFileStat not_a_folder(dir / "file");
  EXPECT_FALSE(not_a_folder.stat("file").has_value());
}

}  // namespace
}  // namespace launcher::platform
