// The installed record across whole runs from a local release folder: a run
// over a folder that holds the release it records leaves the record as it
// was, and any record that says something else is read and settled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "patcher/installed_release.h"
#include "patcher/update_run.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using launcher::test::TempDir;
using testing_run::make_context;
using testing_run::read_file;
using testing_run::write_file;
using testing_run::write_release;
namespace fs = std::filesystem;

struct Installed {
  TempDir tmp;
  fs::path game = tmp.path() / "game";
  fs::path release = tmp.path() / "rel";
  fs::path record = tmp.path() / "data" / "installed.json";
  Manifest manifest = write_release(release, {{"a.bin", "alpha"}, {"maps/b.map", "bravo"}});

  // One headless run; whether it succeeded.
  bool run() const {
    auto t = make_context(game, release.string());
    std::atomic<bool> verified{false};
    const auto result = run_update(*t.ctx, false, false, GameConfig{}, {}, verified, {},
                                   testing_run::recorded_run_options(tmp.path() / "data", record));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result.has_value();
  }
  InstalledRelease settled() const { return settled_record(manifest, serialize_manifest(manifest)); }
};

std::string compact(const InstalledRelease& r) {
  nlohmann::json doc;
  doc["files"] = r.files;
  doc["manifest"] = r.manifest;
  doc["accepted_digest"] = r.accepted_digest;
  return doc.dump();
}

TEST(InstalledRecord, ARunOverTheRecordedReleaseLeavesTheRecordAsItWas) {
  Installed s;
  ASSERT_TRUE(s.run());
  EXPECT_EQ(load_installed_release(s.record), s.settled());
  const auto text = read_file(s.record);
  // A time no write gives the file: a rewritten file would have the present one.
  const auto marked = fs::last_write_time(s.record) - std::chrono::hours(24 * 365 * 20);
  fs::last_write_time(s.record, marked);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(s.run());
    EXPECT_EQ(fs::last_write_time(s.record), marked);
    EXPECT_EQ(read_file(s.record), text);
  }
}

// Each record is put in place of the settled one before a run over the
// installed folder, with "old.bin" (a file of an earlier release, or the
// player's own) on disk.
TEST(InstalledRecord, ARecordThatSaysSomethingElseIsSettled) {
  struct Case {
    const char* name;
    std::function<std::string(InstalledRelease)> record_text;
    bool old_file_stays;
  };
  const Case cases[] = {
      {"settled, in another writer's layout: the player's file stays", [](InstalledRelease r) { return compact(r); },
       true},
      {"lists a file the release dropped: it goes",
       [](InstalledRelease r) {
         r.files.push_back("old.bin");
         return installed_record_text(r);
       },
       false},
      {"the same in another writer's layout",
       [](InstalledRelease r) {
         r.files.insert(r.files.begin(), "old.bin");
         return compact(r);
       },
       false},
      {"accepted another release last",
       [](InstalledRelease r) {
         r.accepted_digest = std::string(64, '0');
         return installed_record_text(r);
       },
       true},
      {"holds an earlier manifest",
       [](InstalledRelease r) {
         r.manifest = "{}";
         return installed_record_text(r);
       },
       true},
      {"broken", [](InstalledRelease) { return std::string("{\"files\": [\"old.bin\""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed s;
    ASSERT_TRUE(s.run());
    write_file(s.game / "old.bin", "old");
    fs::remove(s.record);
    std::ofstream(s.record, std::ios::binary) << c.record_text(s.settled());
    ASSERT_TRUE(s.run());
    EXPECT_EQ(fs::exists(s.game / "old.bin"), c.old_file_stays);
    EXPECT_EQ(load_installed_release(s.record), s.settled());
    EXPECT_EQ(read_file(s.game / "a.bin"), "alpha");
  }
}

}  // namespace
}  // namespace launcher::patcher
