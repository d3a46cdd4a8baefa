// The download speed limit measured on a real loopback server: the bytes the
// server sends to four parallel transfers together, over sliding 10-second
// windows, and a limit lowered in the middle of a download.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "patcher/update_run.h"
#include "support/counting_server.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::CountingReleaseServer;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

UpdateRunOptions four_at_once() {
  UpdateRunOptions o;
  o.download.processors = 4;
  o.download.retry_unit = 1ms;
  o.download.verify_retry_pause = 1ms;
  return o;
}

std::map<std::string, std::string> four_files(std::size_t each) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 4; ++i)
    files["worlds/region" + std::to_string(i) + ".pak"] = test::random_bytes(each, static_cast<unsigned>(i + 7));
  return files;
}

void expect_installed(const fs::path& game, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) EXPECT_TRUE(read_file(game / path) == content) << path;
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// Four files of `each` bytes served by a counting server, and a context for a
// fresh game folder with the speed limit set.
struct LimitedRelease {
  TempDir tmp;
  std::map<std::string, std::string> files;
  std::unique_ptr<CountingReleaseServer> srv;
  fs::path game = tmp.path() / "game";
  testing_run::ContextWithEvents t = make_context(game, "", 4);

  LimitedRelease(std::size_t each, std::uint64_t limit_kib) : files(four_files(each)) {
    write_release(tmp.path() / "rel", files);
    srv = std::make_unique<CountingReleaseServer>(tmp.path() / "rel");
    srv->start();
    t.ctx->active_source->set(srv->url());
    set_limit(limit_kib);
  }
  // As the settings dialog does: the shared settings change.
  void set_limit(std::uint64_t kib) {
    auto s = t.ctx->settings->get();
    s.download_speed_limit_kib = kib;
    t.ctx->settings->set(s);
  }
};

TEST(SpeedLimit, FourParallelTransfersTogetherStayUnderTheLimitInEveryTenSecondWindow) {
  // 4 files of 12 MiB at 4 MiB/s: about 12 seconds of transfer.
  LimitedRelease r(12 * kMiB, 4 * 1024);
  auto& srv = *r.srv;

  std::atomic<bool> verified{false};
  const auto started = std::chrono::steady_clock::now();
  auto result = run_update(*r.t.ctx, false, false, {}, {}, verified, {}, four_at_once());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result) << result.error();
  expect_installed(r.game, r.files);

  const std::uint64_t limit_per_window = 10 * 4 * kMiB;
  const auto worst = srv.max_bytes_in_window(10s);
  std::printf("[speed] 48 MiB in %.2f s; most in any 10 s window: %.2f MiB (limit %.2f MiB)\n",
              std::chrono::duration<double>(took).count(), static_cast<double>(worst) / kMiB,
              static_cast<double>(limit_per_window) / kMiB);
  EXPECT_LE(worst, limit_per_window + limit_per_window / 20);
  // The four files were sent in full, through the limit: at least 10 s.
  EXPECT_EQ(srv.file_bytes_sent(), 48 * kMiB);
  EXPECT_GE(took, 10s);
  // And they really ran side by side.
  std::map<std::string, int> per_file;
  for (const auto& request : srv.requests()) ++per_file[request.path];
  EXPECT_EQ(per_file.size(), 5u);  // the manifest and four files
}

TEST(SpeedLimit, ALowerLimitSetDuringTheDownloadHoldsWithinASecond) {
  LimitedRelease r(3 * kMiB + 512 * 1024, 4 * 1024);
  auto& srv = *r.srv;

  std::atomic<bool> verified{false};
  std::expected<void, std::string> result;
  std::jthread run([&] { result = run_update(*r.t.ctx, false, false, {}, {}, verified, {}, four_at_once()); });
  // Wait for the first file bytes, give the transfers two seconds at 4 MiB/s,
  // then lower the limit to 1 MiB/s as the settings dialog would.
  while (srv.file_bytes_sent() == 0) std::this_thread::sleep_for(10ms);
  const auto first_byte = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  r.set_limit(1024);
  const auto changed = std::chrono::steady_clock::now();
  run.join();
  ASSERT_TRUE(result) << result.error();
  expect_installed(r.game, r.files);

  // Before the change the transfers went clearly faster than the new limit...
  const auto before = srv.bytes_between(first_byte + 500ms, changed);
  EXPECT_GT(before, static_cast<std::uint64_t>(1.5 * 1.2 * kMiB));
  // ...and from one second after it, no more than 1 MiB/s (+5%) over the rest.
  const auto from = changed + 1s;
  const auto log = srv.sent();
  ASSERT_FALSE(log.empty());
  const auto end = log.back().at;
  ASSERT_GT(end - from, 3s) << "the files ended too soon to measure";
  const double seconds = std::chrono::duration<double>(end - from).count();
  const auto after = srv.bytes_between(from, end);
  std::printf("[speed] before: %.2f MiB in %.2f s; after: %.2f MiB in %.2f s\n", static_cast<double>(before) / kMiB,
              std::chrono::duration<double>(changed - first_byte - 500ms).count(), static_cast<double>(after) / kMiB,
              seconds);
  EXPECT_LE(static_cast<double>(after), 1.05 * seconds * kMiB);
}

}  // namespace
}  // namespace launcher::patcher
