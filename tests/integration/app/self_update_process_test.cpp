// A real self-update: a small program that links the self-update code
// replaces its own executable with a newer build published in a release
// folder served over HTTP, and the new build starts.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "publish/launcher_release.h"
#include "app/self_update_place.h"
#include "app_test_util.h"
#include "support/signing_key.h"
#include "support/test_server.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// child inherits this process's environment.
extern char** environ;

namespace launcher {
namespace {

using apptest::read_file;
using apptest::TempDir;
using apptest::write_file;
using publish::publish_launcher;
using publish::version_document_text;
using namespace std::chrono_literals;

const std::filesystem::path kProbeDir = std::filesystem::path(LAUNCHER_BINARY_DIR) / "tests";

// Runs `exe args...` in `cwd` and returns its exit status (-1: did not end in 60 s).
int run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                const std::filesystem::path& cwd) {
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Polls until the file exists and has content. Existence alone is not enough, since a file can be
// seen after its creation but before its writer has filled it.
bool wait_for_file(const std::filesystem::path& p, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(p) && !read_file(p).empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class SelfUpdateProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    old_build_ = read_file(kProbeDir / "self_update_probe_old");
    new_build_ = kProbeDir / "self_update_probe_new";
    // Without this check, an unreadable probe would give an empty old build to compare with.
    ASSERT_FALSE(old_build_.empty()) << "probe builds missing in " << kProbeDir;
    exe_ = install_ / "launcher";
    // The update replaces a copy in a temp folder, so the probe in the build tree stays usable for
    // the next test.
    std::filesystem::copy_file(kProbeDir / "self_update_probe_old", exe_);
    server_.http().set_mount_point("/", release_.path().string());
    // Gives errors an HTML body, so that a download of a missing file receives bytes that could be
    // mistaken for a build.
    server_.http().set_error_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    });
    server_.start();
  }

  // Publishes the new build as 2.0.0 with a correct signature.
  UpdaterVersionInfo publish() {
    auto info = publish_launcher(
        {release_.path(), new_build_, "2.0.0", "Test build"},
        [&](std::string_view bytes) -> std::expected<std::string, std::string> { return key_.sign_base64(bytes); });
    EXPECT_TRUE(info) << info.error();
    return info.value_or(UpdaterVersionInfo{});
  }
  // Replaces version.json by `doc`, signed by `signer` (nullptr: no signature).
  void put_document(const UpdaterVersionInfo& doc, const test::SigningKey* signer) {
    const std::string text = version_document_text(doc);
    // The probe is a program of this platform: it reads this platform's documents.
    const auto& docs = kOwnUpdateDocuments;
    write_file(release_ / std::string(docs.version_document), text);
    std::filesystem::remove(release_ / std::string(docs.signature));
    if (signer) write_file(release_ / std::string(docs.signature), signer->sign_base64(text));
  }
  int run_probe() { return run_process(exe_, {"update", server_.base_url(), key_.public_hex, "1.0.0"}, work_.path()); }
  std::string events() const { return read_file(work_ / "events.txt"); }
  void expect_old_build_kept() {
    EXPECT_EQ(read_file(exe_), old_build_) << "the running executable must stay as it was";
    EXPECT_FALSE(std::filesystem::exists(work_ / "marker.txt"));
  }

  TempDir install_, work_, release_;
  test::SigningKey key_;
  test::TestServer server_;
  std::string old_build_;
  std::filesystem::path new_build_, exe_;
};

TEST_F(SelfUpdateProcess, NewBuildReplacesTheRunningFileAndStarts) {
  publish();
  ASSERT_EQ(run_probe(), 0) << events();
  // The probe can exit before the build it started has written its marker, hence the wait.
  ASSERT_TRUE(wait_for_file(work_ / "marker.txt", 20s)) << "the new build did not start";
  EXPECT_EQ(read_file(work_ / "marker.txt"), "new");
  EXPECT_EQ(read_file(exe_), read_file(new_build_));
  EXPECT_FALSE(std::filesystem::exists(install_ / "launcher_update.download.exe"));
}

TEST_F(SelfUpdateProcess, WrongDigestKeepsTheOldBuild) {
  auto info = publish();
  // The digest has the right length but does not match the build. The document is signed again
  // with the accepted key, so the update gets past the signature and fails at the digest.
  info.sha256 = std::string(64, '0');
  put_document(info, &key_);
  // The probe ends with 3 when an offered update fails and with 4 when there was no offer.
  EXPECT_EQ(run_probe(), 3);
  EXPECT_NE(events().find("dialog: "), std::string::npos) << events();
  EXPECT_NE(events().find("Ошибка проверки целостности файла (SHA256 mismatch)"), std::string::npos) << events();
  expect_old_build_kept();
}

TEST_F(SelfUpdateProcess, NotFoundPageKeepsTheOldBuild) {
  auto info = publish();
  info.url = "updater/gone.exe";
  put_document(info, &key_);
  EXPECT_EQ(run_probe(), 3);
  EXPECT_NE(events().find("dialog: "), std::string::npos) << events();
  EXPECT_NE(events().find("SHA256 mismatch"), std::string::npos) << events();
  expect_old_build_kept();
}

TEST_F(SelfUpdateProcess, MissingOrForgedSignatureMeansNoOffer) {
  test::SigningKey intruder;
  auto info = publish();
  // The document stays correct in both rounds, so the signature alone decides that nothing is
  // offered.
  for (const test::SigningKey* signer : std::vector<const test::SigningKey*>{nullptr, &intruder}) {
    SCOPED_TRACE(signer ? "forged" : "missing");
    put_document(info, signer);
    EXPECT_EQ(run_probe(), 4) << events();
    EXPECT_NE(events().find("no offer"), std::string::npos) << events();
    expect_old_build_kept();
  }
}

// Installed where the player cannot write (a system package's /usr/bin), the
// launcher asks for no new build and says that the package manager updates
// it. As root (CI), whom file modes do not stop, the install folder is a
// read-only bind mount in a mount namespace of the probe's own, made by
// unshare(1); as anyone else the folder merely loses its write bit.
TEST_F(SelfUpdateProcess, AnInstallFolderThePlayerCannotWriteIsLeftToThePackageManager) {
  publish();
  const std::vector<std::string> probe_args{"update", server_.base_url(), key_.public_hex, "1.0.0"};
  int status = 0;
  if (::geteuid() == 0) {
    const std::filesystem::path unshare =
        std::filesystem::exists("/usr/bin/unshare") ? "/usr/bin/unshare" : "/bin/unshare";
    if (run_process(unshare, {"--mount", "--propagation", "private", "true"}, work_.path()) != 0)
      GTEST_SKIP() << "no mount namespace allowed here";
    const std::string dir = install_.path().string();
    std::vector<std::string> args{
        "--mount",    "--propagation",
        "private",    "sh",
        "-c",         "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
        "sh",         dir,
        exe_.string()};
    args.insert(args.end(), probe_args.begin(), probe_args.end());
    status = run_process(unshare, args, work_.path());
  } else {
    std::filesystem::permissions(install_.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    status = run_process(exe_, probe_args, work_.path());
    std::filesystem::permissions(install_.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  EXPECT_EQ(status, 4) << events();
  EXPECT_NE(events().find("log: " + marker(kSelfUpdateBySystemKey)), std::string::npos) << events();
  EXPECT_EQ(server_.request_count(), 0) << "no source is asked for a new build";
  expect_old_build_kept();
}

// The same launcher built with -DLAUNCHER_SELF_UPDATE=OFF leaves its updates
// to the package manager wherever it lies, even in a folder it could write.
TEST_F(SelfUpdateProcess, ABuildWithoutTheSelfUpdateAsksForNoNewBuild) {
  publish();
  const std::string off_build = read_file(kProbeDir / "self_update_probe_off");
  ASSERT_FALSE(off_build.empty());
  std::filesystem::copy_file(kProbeDir / "self_update_probe_off", exe_,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(run_probe(), 4) << events();
  EXPECT_NE(events().find("log: " + marker(kSelfUpdateBySystemKey)), std::string::npos) << events();
  EXPECT_EQ(server_.request_count(), 0);
  EXPECT_EQ(read_file(exe_), off_build);
  EXPECT_FALSE(std::filesystem::exists(work_ / "marker.txt"));
}

}  // namespace
}  // namespace launcher
