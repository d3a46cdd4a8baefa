// Folders this user cannot write, judged for the effective user. Tests run as
// root in CI, and root passes every permission check: a folder's mode is
// judged in a child process that has given up root (effective uid nobody),
// and a read-only mount (which stops root too) is made in a child process's
// own mount namespace, so nothing outside the test ever sees it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotSetUp = 77;

// 0: `judged` gave `expected`; 1: another answer; 2: an error; kCannotSetUp:
// `setup` failed (the system does not let this test do it).
int in_child(const std::function<bool()>& setup, const std::filesystem::path& judged, bool expected) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!setup()) ::_exit(kCannotSetUp);
    auto writable = platform::folder_writable(judged);
    ::_exit(!writable ? 2 : (*writable == expected ? 0 : 1));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(FolderWritableLinux, FolderModesAreJudgedForTheEffectiveUser) {
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto closed = dir.path() / "closed";  // rwxr-xr-x of its owner
  const auto open = dir.path() / "open";      // rwxrwxrwx
  std::filesystem::create_directory(closed);
  std::filesystem::create_directory(open);
  ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const struct {
    std::filesystem::path folder;
    bool writable;
  } cases[] = {{closed, false}, {open, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.filename().string());
    if (::geteuid() == 0) {
      // Another owner's folder: what root sees of a player's /usr/bin.
      const int outcome = in_child([] { return ::seteuid(kNobody) == 0; }, c.folder, c.writable);
      EXPECT_EQ(outcome, 0) << "1: wrong answer, 2: error, 77: could not become nobody";
    } else {
      // The owner without the write bit.
      if (!c.writable) { ASSERT_EQ(::chmod(c.folder.c_str(), 0555), 0); }
      auto writable = platform::folder_writable(c.folder);
      ASSERT_TRUE(writable) << writable.error();
      EXPECT_EQ(*writable, c.writable);
      ::chmod(c.folder.c_str(), 0755);
    }
  }
}

TEST(FolderWritableLinux, AReadOnlyMountIsNotWritableEvenForRoot) {
  test::TempDir dir;
  const auto folder = dir.path() / "bin";
  std::filesystem::create_directory(folder);
  const auto read_only_mount = [&] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  };
  const int outcome = in_child(read_only_mount, folder, false);
  if (outcome == kCannotSetUp) GTEST_SKIP() << "this system allows no mount namespace here (not root?)";
  EXPECT_EQ(outcome, 0) << "1: wrong answer, 2: error";
  // The mount lived in the child's namespace only.
  auto here = platform::folder_writable(folder);
  ASSERT_TRUE(here) << here.error();
  EXPECT_TRUE(*here);
}

}  // namespace
}  // namespace launcher
