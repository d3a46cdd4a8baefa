// A mirror with a certificate from the project's own authority: the admin
// tool's sync trusts it with --ca-file, and refuses it without.
#include <gtest/gtest.h>

#include <chrono>

#include "run_fixture.h"
#include "support/posix/admin_process.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/test_server.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

// Runs the admin tool's sync twice against one HTTPS server, first without and then with the
// authority's certificate file, and compares the exit codes and the files in the two game folders.
TEST(OwnCaSync, TheCaFileIsTrustedBesideTheRoots) {
  TempDir tmp;
  const fs::path rel = tmp.path() / "rel";
  write_release(rel, {{"maps/harbor.pak", std::string(70000, 'h')}, {"readme.txt", "north"}});
  launcher::test::TestCa ca;
  const std::string pem = ca.write_pem(tmp.path() / "project-ca.pem");
  // The certificate is issued for the loopback address, so the unknown authority is left as the
  // reason for a refusal.
  launcher::test::TestServer srv(ca.issue({"IP:127.0.0.1"}));
  srv.http().set_mount_point("/", rel.string());
  srv.start();

  const auto sync = [&](const fs::path& game, std::vector<std::string> extra) {
    std::vector<std::string> args = {"sync", "--source", srv.base_url(), "--dir", game.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // Named after the game folder, so the two runs write separate logs.
    const fs::path log = tmp.path() / (game.filename().string() + ".log");
    return launcher::test::wait_for(
        launcher::test::start_program(std::string(LAUNCHER_BINARY_DIR) + "/launcher-admin", args, log), 60s, log);
  };
  const auto refused = sync(tmp.path() / "without", {});
  EXPECT_NE(launcher::test::exit_code(refused), 0) << refused.output;
  // Beside the exit code, no file may have been installed from the refused source.
  EXPECT_FALSE(fs::exists(tmp.path() / "without" / "readme.txt"));

  const auto trusted = sync(tmp.path() / "with", {"--ca-file", pem});
  // Only the extra option differs from the refused run, so it alone explains the success.
  ASSERT_EQ(launcher::test::exit_code(trusted), 0) << trusted.output;
  EXPECT_EQ(read_file(tmp.path() / "with" / "readme.txt"), "north");
  EXPECT_EQ(read_file(tmp.path() / "with" / "maps/harbor.pak"), std::string(70000, 'h'));
}

}  // namespace
}  // namespace launcher::patcher
