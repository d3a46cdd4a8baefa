// The Windows platform layer against the real system (run under Wine in CI):
// shell links, replacing a program while it runs, the crash files, and the
// UTF-8 file names of the wide API.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/crash.h"
#include "core/utf8_path.h"
#include "platform/platform.h"
#include "support/process_setup.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder of the two probe builds. The macro is converted as UTF-8 because a narrow string
// given to fs::path on Windows is read in the ANSI code page.
const fs::path kBinaryDir = path_from_utf8(LAUNCHER_BINARY_DIR) / "tests";

std::string slurp(const fs::path& p) { return test::slurp(p); }

// Tests work on copies of the probe, since they replace the program file and the probe writes its
// results to its current folder.
void copy_over(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Starts `exe` with `args` in `cwd` and waits for its end; the exit code.
DWORD run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd) {
  auto id = platform::start_process(exe, args, cwd);
  if (!id) {
    ADD_FAILURE() << "start_process: " << id.error();
    // This value and the one for a process already gone differ from every exit code the tests
    // expect, so the caller's comparison fails as well.
    return 0xFFFFFFFF;
  }
  // Each right serves a call below: SYNCHRONIZE the wait, the query right GetExitCodeProcess, and
  // PROCESS_TERMINATE the end of a program that hangs.
  HANDLE h =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(*id));
  if (!h) return 0xFFFFFFFE;  // already gone and reaped: no code to read
  if (WaitForSingleObject(h, 60000) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "the program did not end within 60 s";
    TerminateProcess(h, 0xFFFFFFFD);
    // TerminateProcess only starts the ending. Without this wait the exit code could still read as
    // STILL_ACTIVE, and the running program's file could not be deleted with the temporary folder.
    WaitForSingleObject(h, 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return code;
}

// Polls up to 3000 times with 10 ms between, so for about 30 s. An empty file does not count,
// because the probe creates its file a moment before the text is in it.
bool wait_for(const fs::path& p) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Keeps COM initialised on this thread for one scope. It must outlive the interface pointers used
// there, so read_link declares it first and releases both interfaces before returning.
struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { CoUninitialize(); }
};

// What a saved shell link points at, read back through the Shell.
struct LinkInfo {
  // A field stays empty when the Shell call that should fill it fails.
  std::wstring target, working_dir, description;
};
// Returns nothing when the link object cannot be created or the file cannot be loaded.
std::optional<LinkInfo> read_link(const fs::path& lnk) {
  Com com;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  IPersistFile* file = nullptr;
  std::optional<LinkInfo> out;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
    wchar_t buf[MAX_PATH] = {};
    LinkInfo info;
    // SLGP_RAWPATH asks for the path as stored, without expanding environment variables in it.
    if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) info.target = buf;
    // The buffer is shared by the three calls; clearing it keeps one call's text from passing for
    // the next one's.
    buf[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH))) info.working_dir = buf;
    buf[0] = 0;
    if (SUCCEEDED(link->GetDescription(buf, MAX_PATH))) info.description = buf;
    out = info;
  }
  // Still null if QueryInterface failed, while link is certainly set by this point.
  if (file) file->Release();
  link->Release();
  return out;
}

TEST(WindowsShortcut, CreatesALinkToTheProgramOnceAndLeavesAnExistingOneAlone) {
  test::TempDir dir;
  // Cyrillic together with Ω, which code page 1251 lacks, so a detour through that code page would
  // damage the path.
  const fs::path program_dir = dir.path() / path_from_utf8("Игры Ω");
  fs::create_directories(program_dir);
  const fs::path program = program_dir / "Game.exe";
  copy_over(kBinaryDir / "windows_probe_old.exe", program);

  platform::DesktopShortcut s;
  s.stem = "Лаунчер Ω";
  s.target = program;
  s.working_dir = program_dir;
  auto made = platform::create_desktop_shortcut(dir.path(), s);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, platform::ShortcutOutcome::Created);
  const fs::path lnk = platform::desktop_shortcut_path(dir.path(), s.stem);
  EXPECT_EQ(path_to_utf8(lnk.filename()), "Лаунчер Ω.lnk");
  ASSERT_TRUE(fs::exists(lnk));
  auto info = read_link(lnk);
  ASSERT_TRUE(info);
  // Wine reads a link's target back through its item list in the ANSI code
  // page ("?" for what that lacks); Windows gives the path as it was set.
  if (test::under_wine()) {
    EXPECT_EQ(fs::path(info->target).filename(), program.filename());
  } else {
    EXPECT_EQ(fs::path(info->target), program);
  }
  EXPECT_EQ(fs::path(info->working_dir), program_dir);
  EXPECT_EQ(path_to_utf8(info->description), "Лаунчер Ω");

  // One of that name already there (pointing elsewhere) is never changed.
  const std::string before = slurp(lnk);
  // With another target, a link that was written again would differ from the bytes saved above.
  s.target = program_dir / "Other.exe";
  auto again = platform::create_desktop_shortcut(dir.path(), s);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, platform::ShortcutOutcome::AlreadyThere);
  EXPECT_EQ(slurp(lnk), before);
}

TEST(WindowsShortcut, DesktopFolderIsTheShellsKnownFolder) {
  auto desktop = platform::desktop_folder();
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(desktop->is_absolute()) << path_to_utf8(*desktop);
}

TEST(WindowsReplaceExecutable, ARunningProgramKeepsRunningAndTheNextStartRunsTheNewBuild) {
  test::TempDir dir;
  const fs::path target = dir.path() / path_from_utf8("лаунчер 1.exe");
  copy_over(kBinaryDir / "windows_probe_old.exe", target);
  const fs::path staged = dir.path() / "staged.exe";
  copy_over(kBinaryDir / "windows_probe_new.exe", staged);

  auto id = platform::start_process(target, {"hold"}, dir.path());
  ASSERT_TRUE(id) << id.error();
  // The probe writes this file once its own code runs, so the replacement below really meets a
  // running program.
  ASSERT_TRUE(wait_for(dir.path() / "started.txt"));
  auto replaced = platform::replace_executable_file(staged, target);
  ASSERT_TRUE(replaced) << replaced.error();
  // The staged file is used up by the replacement, not left behind as a copy.
  EXPECT_FALSE(fs::exists(staged));
  { std::ofstream(dir.path() / "release.txt") << "go"; }
  // The probe writes "held.txt" only after it sees "release.txt", so its build name there was
  // written after the file had been replaced.
  ASSERT_TRUE(wait_for(dir.path() / "held.txt"));
  EXPECT_EQ(slurp(dir.path() / "held.txt"), "old");  // the old image ran on

  EXPECT_EQ(run(target, {}, dir.path()), 0u);
  EXPECT_EQ(slurp(dir.path() / "marker.txt"), "new");
}

TEST(WindowsReplaceExecutable, AProgramReplacesItsOwnFileWhileRunning) {
  test::TempDir dir;
  const fs::path target = dir.path() / path_from_utf8("Лаунчер.exe");
  copy_over(kBinaryDir / "windows_probe_old.exe", target);
  const fs::path staged = dir.path() / path_from_utf8("новый.exe");
  copy_over(kBinaryDir / "windows_probe_new.exe", staged);

  // In this mode the probe exits with 0 even when the replacement fails, so the outcome has to be
  // read from "replaced.txt".
  EXPECT_EQ(run(target, {"replace-self", path_to_utf8(staged)}, dir.path()), 0u);
  EXPECT_EQ(slurp(dir.path() / "replaced.txt"), "ok");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(run(target, {}, dir.path()), 0u);
  EXPECT_EQ(slurp(dir.path() / "marker.txt"), "new");
}

TEST(WindowsReplaceExecutable, AMissingNewFileLeavesTheProgramInPlace) {
  test::TempDir dir;
  const fs::path target = dir.path() / "Launcher.exe";
  copy_over(kBinaryDir / "windows_probe_old.exe", target);
  auto replaced = platform::replace_executable_file(dir.path() / "absent.exe", target);
  EXPECT_FALSE(replaced);
  // A failed replacement must leave a program that still starts, so the test runs it and does not
  // just look for the file.
  EXPECT_EQ(run(target, {}, dir.path()), 0u);
  EXPECT_EQ(slurp(dir.path() / "marker.txt"), "old");
}

// Also behind a filter set over the hook's that calls it and resumes the
// faulting code: one record, then the process ends with the exception's code.
TEST(WindowsCrashFiles, AnAccessViolationWritesPanicTxtOnceAndEndsTheProcess) {
  for (const char* mode : {"crash", "crash-behind"}) {
    test::TempDir dir;
    const fs::path exe = dir.path() / "probe.exe";
    copy_over(kBinaryDir / "windows_probe_old.exe", exe);
    // In "crash-behind" the outer filter calls the hook and then resumes at the same write to
    // null, which faults again. If the hook did not end the process, this would repeat until run()
    // gave up after 60 s.
    EXPECT_EQ(run(exe, {mode}, dir.path()), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << mode;
    const std::string panic = slurp(dir.path() / "panic.txt");
    // Comparing the whole text also rules out a second record. The address is 0x0 because the
    // probe writes through a null pointer.
    EXPECT_EQ(panic, "фатальное исключение EXCEPTION_ACCESS_VIOLATION, адрес 0x0") << mode;
  }
}

TEST(WindowsCrashFiles, AbortWritesPanicTxt) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "probe.exe";
  copy_over(kBinaryDir / "windows_probe_old.exe", exe);
  // 3 is the exit code the Microsoft C runtime gives a process ended by abort.
  EXPECT_EQ(run(exe, {"abort"}, dir.path()), 3u);
  EXPECT_NE(slurp(dir.path() / "panic.txt").find("SIGABRT"), std::string::npos);
}

TEST(WindowsCrashFiles, TheFatalPathWritesExactlyTheTextFromAUtf8CommandLine) {
  test::TempDir dir;
  const fs::path work = dir.path() / path_from_utf8("папка с пробелом");
  fs::create_directories(work);
  const fs::path exe = work / "probe.exe";
  copy_over(kBinaryDir / "windows_probe_old.exe", exe);
  // Quotes, spaces and backslashes all have to survive being joined into one command line and
  // split again.
  const std::string text = "Не удалось \"прочитать\" C:\\Игры\\ config.toml";
  // The probe returns 1 from this mode only with exactly three arguments, its own name included.
  // Had the text been split at a space, it would return 2.
  EXPECT_EQ(run(exe, {"fatal", text}, work), 1u);
  EXPECT_EQ(slurp(work / "fatal_error.txt"), text);
}

TEST(WindowsPlatform, OpenUriRefusesAnythingButWebAddresses) {
  for (const char* uri : {"file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe", "javascript:1", ""}) {
    auto r = platform::open_uri(uri);
    EXPECT_FALSE(r) << uri;
  }
}

TEST(WindowsPlatform, UserLocaleIsAWindowsLocaleName) {
  const std::string name = platform::user_locale_name();
  // "en-US" style: the system's name, not a POSIX "en_US.UTF-8".
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('_'), std::string::npos) << name;
  EXPECT_EQ(name.find('.'), std::string::npos) << name;
}

TEST(WindowsPlatform, EnvironmentCarriesUtf8BothWays) {
  const test::ScopedEnv env("LAUNCHER_TEST_ΩMEGA", "Путь Ω");
  EXPECT_EQ(platform::env("LAUNCHER_TEST_ΩMEGA"), "Путь Ω");
  wchar_t buf[64] = {};
  // Asks the system directly. The check above would also pass if setting and reading shared the
  // same wrong conversion.
  ASSERT_GT(GetEnvironmentVariableW(L"LAUNCHER_TEST_\u03A9MEGA", buf, 64), 0u);
  // The escapes spell the same "Путь Ω", independent of how the compiler reads the source file's
  // encoding.
  EXPECT_EQ(std::wstring(buf), L"\u041F\u0443\u0442\u044C \u03A9");
}

}  // namespace
}  // namespace launcher
