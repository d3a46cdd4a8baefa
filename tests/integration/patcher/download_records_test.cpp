// The verification cache after an update: every file the update wrote and
// verified has its record, so the next quick check reads none of them.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>

#include "core/messages.h"
#include "patcher/file_state_cache.h"
#include "patcher/install_paths.h"
#include "patcher/update_run.h"
#include "patcher/verified_downloads.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using launcher::test::TempDir;
using namespace testing_run;
namespace fs = std::filesystem;

UpdateRunOptions options_with_cache(const fs::path& cache) {
  UpdateRunOptions o;
  o.download.processors = 4;
  o.download.retry_unit = 1ms;
  o.download.verify_retry_pause = 1ms;
  o.check.cache_path = cache;
  return o;
}

void set_cache(const testing_run::ContextWithEvents& t, bool on) {
  LauncherSettings s = t.ctx->settings->get();
  s.cache_in_appdata = on;
  t.ctx->settings->set(s);
}

TEST(DownloadRecords, AnUpdateRecordsWhatItWroteAndTheNextCheckTrustsIt) {
  TempDir tmp;
  const std::map<std::string, std::string> files = {
      {"bin/engine.dll", std::string(70000, 'e')}, {"data\\maps\\harbour.map", "harbour"}, {"empty.ini", ""}};
  const Manifest m = write_release(tmp.path() / "rel", files);
  write_file(tmp.path() / "rel/game/data/maps/harbour.map", "harbour");  // where its URL leads
  launcher::test::TestServer srv;
  srv.http().set_mount_point("/", (tmp.path() / "rel").string());
  srv.start();
  const fs::path game = tmp.path() / "game", cache = tmp.path() / "appdata/file_state_cache.json";

  auto t = make_context(game, srv.base_url());
  set_cache(t, true);
  std::atomic<bool> verified{false};
  const auto before = platform::file_stat(tmp.path())->modified_unix_sec;
  const auto first = run_update(*t.ctx, false, false, {}, {}, verified, {}, options_with_cache(cache));
  ASSERT_TRUE(first) << first.error();

  const FileStateCache saved = load_file_state_cache(cache);
  ASSERT_EQ(saved.entries.size(), files.size());
  for (const auto& e : m.files) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(saved.entries.contains(e.path));  // keyed as the manifest writes it
    const CachedFileState& r = saved.entries.at(e.path);
    const auto st = platform::file_stat(*resolve_local_path(game, e.path));
    ASSERT_TRUE(st);
    EXPECT_EQ(r.size, e.size);
    EXPECT_EQ(r.modified_unix_sec, static_cast<std::uint64_t>(st->modified_unix_sec));
    EXPECT_EQ(r.sha256, e.sha256);
    EXPECT_GE(r.last_seen_unix_sec, static_cast<std::uint64_t>(before));
  }

  // A file changed behind the launcher's back with its length and time kept:
  // the quick check takes the download's record and does not read the file.
  const fs::path engine = game / "bin/engine.dll";
  const auto time = fs::last_write_time(engine);
  write_file(engine, std::string(70000, 'x'));
  fs::last_write_time(engine, time);
  t.drain();
  ASSERT_TRUE(run_update(*t.ctx, false, false, {}, {}, verified, {}, options_with_cache(cache)));
  const auto events = t.drain();
  EXPECT_EQ(count_of<ev::FileStarted>(events), 0u);
  EXPECT_EQ(only<ev::StatusText>(events).back().text, "__qvi18n:launcherClientUpToDate");
  EXPECT_EQ(read_file(engine), std::string(70000, 'x'));
}

TEST(DownloadRecords, ACacheSwitchedOffStaysOff) {
  TempDir tmp;
  write_release(tmp.path() / "rel", {{"a.bin", "alpha"}, {"b.bin", "beta"}});
  launcher::test::TestServer srv;
  srv.http().set_mount_point("/", (tmp.path() / "rel").string());
  srv.start();
  const fs::path game = tmp.path() / "game", cache = tmp.path() / "appdata/file_state_cache.json";
  auto t = make_context(game, srv.base_url());
  set_cache(t, false);
  std::atomic<bool> verified{false};
  ASSERT_TRUE(run_update(*t.ctx, false, false, {}, {}, verified, {}, options_with_cache(cache)));
  EXPECT_EQ(read_file(game / "a.bin"), "alpha");
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(cache.parent_path()));
}

TEST(DownloadRecords, AFileWhoseReplacementFailedHasNoRecord) {
  TempDir tmp;
  // "late.bin" is served by a route that, while the file is being fetched,
  // puts a folder where it is to go: its replacement then fails.
  write_release(tmp.path() / "rel", {{"a.bin", "alpha"}, {"late.bin", "late"}});
  fs::remove(tmp.path() / "rel/game/late.bin");
  const fs::path game = tmp.path() / "game", cache = tmp.path() / "appdata/file_state_cache.json";
  launcher::test::TestServer srv;
  srv.http().Get("/game/late.bin", [&](const httplib::Request&, httplib::Response& res) {
    fs::create_directories(game / "late.bin/inner");
    res.set_content("late", "application/octet-stream");
  });
  srv.http().set_mount_point("/", (tmp.path() / "rel").string());
  srv.start();
  // One transfer at a time, in manifest order: "a.bin" is in place first.
  auto t = make_context(game, srv.base_url(), 1);
  set_cache(t, true);
  std::atomic<bool> verified{false};
  const auto r = run_update(*t.ctx, false, false, {}, {}, verified, {}, options_with_cache(cache));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Ошибка замены файла")) << r.error();
  const FileStateCache saved = load_file_state_cache(cache);
  EXPECT_TRUE(saved.entries.contains("a.bin"));
  EXPECT_FALSE(saved.entries.contains("late.bin"));
  EXPECT_EQ(saved.entries.size(), 1u);
}

TEST(DownloadRecords, RecordsAreWrittenAsTheCheckWritesThem) {
  FileStateCache cache;
  cache.entries["kept"] = {1, 2, "k", 3};
  cache.entries["old"] = {9, 9, "o", 9};
  add_download_records(
      cache, {{"old", "/g/old", 5, 1700000000, "n"}, {"new", "/g/new", 7, 0, "m"}, {"before-1970", "/g/x", 1, -1, "x"}},
      1800000000);
  EXPECT_EQ(cache.entries.size(), 3u);
  EXPECT_EQ(cache.entries["kept"], (CachedFileState{1, 2, "k", 3}));
  EXPECT_EQ(cache.entries["old"], (CachedFileState{5, 1700000000, "n", 1800000000}));
  EXPECT_EQ(cache.entries["new"], (CachedFileState{7, 0, "m", 1800000000}));
  EXPECT_FALSE(cache.entries.contains("before-1970"));
}

}  // namespace
}  // namespace launcher::patcher
