// Quick and full local checks against a real folder and cache file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "core/messages.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/file_state_cache.h"

#include <functional>
#include "patcher/local_check.h"
#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {
namespace fs = std::filesystem;

class LocalCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tmp.path() / "game";
    cache = tmp.path() / "appdata" / "OrvaneLauncher" / "file_state_cache.json";
    ctx = test::make_context(log, game, "http://127.0.0.1:1");
  }
  // Adds a file to the game folder and the manifest.
  void add(const std::string& path, const std::string& content, bool on_disk = true) {
    manifest.files.push_back(test::file_entry(path, content.size(), test::sha256_hex(content)));
    if (on_disk) test::write_file(game / fs::path(path), content);
  }
  std::vector<std::string> check(bool full, std::optional<unsigned> processors = std::nullopt,
                                 LocalCheckOptions o = {}) {
    o.cache_path = cache;
    o.processors = processors;
    auto r = check_local_files(*ctx, manifest, full, o);
    EXPECT_TRUE(r.has_value()) << r.error();
    std::vector<std::string> paths;
    if (r)
      for (const auto& e : *r) paths.push_back(e.path);
    return paths;
  }
  // Same length, same modification time, other content.
  void alter_keeping_length_and_time(const std::string& path) {
    const auto p = game / fs::path(path);
    const auto t = fs::last_write_time(p);
    auto content = test::read_file(p);
    content[0] = static_cast<char>(content[0] ^ 1);
    test::write_file(p, content);
    fs::last_write_time(p, t);
  }

  test::TempDir tmp;
  test::EventLog log;
  fs::path game, cache;
  std::shared_ptr<PatcherContext> ctx;
  Manifest manifest;
};

TEST_F(LocalCheck, ListsMissingAndDifferingFilesInManifestOrder) {
  add("ok.bin", "intact content");
  add("missing.bin", "never written", false);
  add("short.bin", "the manifest says this");
  test::write_file(game / "short.bin", "shorter");
  add("sub\\changed.bin", "original!");
  test::write_file(game / "sub" / "changed.bin", "tampered!");
  manifest.files.push_back(test::file_entry("upper.bin", 3, test::sha256_hex("abc")));
  for (auto& c : manifest.files.back().sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  test::write_file(game / "upper.bin", "abc");

  // Quick mode with one processor (metadata read by the check itself) and with
  // several (read ahead on a second thread); full mode with one hash worker
  // (hashing on the check's thread) and with two.
  for (const auto& [full, processors] : {std::pair{false, 1u}, {false, 4u}, {true, 1u}, {true, 4u}}) {
    EXPECT_EQ(check(full, processors),
              (std::vector<std::string>{"missing.bin", "short.bin", "sub\\changed.bin", "upper.bin"}))
        << full << " " << processors;
  }
  EXPECT_TRUE(log.has_log_line("Full Check: локальная проверка SHA256 в 1 поток(ов)"));
  const auto statuses = log.status_texts();
  ASSERT_FALSE(statuses.empty());
  EXPECT_TRUE(statuses.back().starts_with("Требуется обновление: 4 файлов (")) << statuses.back();
  EXPECT_TRUE(log.has_log_line("Full Check: локальная проверка SHA256 в 2 поток(ов)"));
  const auto cached = load_file_state_cache(cache);
  EXPECT_TRUE(cached.entries.contains("ok.bin"));
  EXPECT_FALSE(cached.entries.contains("sub\\changed.bin"));
  EXPECT_FALSE(cached.entries.contains("upper.bin"));
}

// With two processors the quick check takes each file's metadata from the
// read-ahead thread, often the moment it is read; a missed wake-up there
// would leave the check waiting for ever. Many short checks give the
// hand-over every chance to go wrong.
TEST_F(LocalCheck, EveryReadAheadHandOverArrives) {
  add("here.bin", "present");
  add("gone.bin", "absent", false);
  for (int round = 0; round < 300; ++round) ASSERT_EQ(check(false, 2u), std::vector<std::string>{"gone.bin"}) << round;
  // Several readers, each with blocks of its own, the last one short.
  for (int i = 0; i < 600; ++i) add(fmt::format("many/{:03}.bin", i), "x");
  for (int round = 0; round < 100; ++round) ASSERT_EQ(check(false, 8u), std::vector<std::string>{"gone.bin"}) << round;
}

// A quick check of a large folder reads the metadata on several threads, in
// blocks of files: whatever the number of readers, the same files are listed
// and the events come in manifest order, every block and its last file too.
TEST_F(LocalCheck, MetadataReadOnSeveralThreadsGivesTheSameCheck) {
  std::vector<std::string> want;
  for (int i = 0; i < 1100; ++i) {
    const auto name = fmt::format("d{}/f{:04}.bin", i % 7, i);
    const std::string content = "content of " + name;
    if (i % 97 == 5 || i == 1099) {
      add(name, content, false);
      want.push_back(name);
    } else if (i % 101 == 3 || i == 255 || i == 256) {
      add(name, content);
      test::write_file(game / fs::path(name), content + " and more");
      want.push_back(name);
    } else {
      add(name, content);
    }
  }
  std::vector<std::string> first_statuses;
  for (const unsigned processors : {1u, 2u, 4u, 8u, 32u}) {
    SCOPED_TRACE(processors);
    fs::remove(cache);
    const std::size_t before = log.events().size();
    EXPECT_EQ(check(false, processors), want);
    std::vector<std::string> statuses;
    int progress = 0;
    const auto& events = log.events();
    for (std::size_t k = before; k < events.size(); ++k) {
      const auto& e = events[k];
      if (auto* s = std::get_if<ev::StatusText>(&e)) statuses.push_back(s->text);
      if (std::holds_alternative<ev::Progress>(e)) ++progress;
    }
    EXPECT_EQ(progress, 1100);
    ASSERT_EQ(statuses.size(), 1101u);
    EXPECT_EQ(statuses[0], "Checking from 127.0.0.1: d0/f0000.bin...");
    EXPECT_EQ(statuses[1099], "Checking from 127.0.0.1: d0/f1099.bin...");
    if (first_statuses.empty()) first_statuses = statuses;
    EXPECT_EQ(statuses, first_statuses);
    // The intact files are recorded, the others not.
    const auto cached = load_file_state_cache(cache);
    EXPECT_EQ(cached.entries.size(), 1100 - want.size());
    for (const auto& path : want) EXPECT_FALSE(cached.entries.contains(path)) << path;
    // Read again with the cache warm: the same verdicts.
    EXPECT_EQ(check(false, processors), want);
  }
  EXPECT_EQ(metadata_reader_count(2), 1u);
  EXPECT_EQ(metadata_reader_count(8), 4u);
  EXPECT_EQ(metadata_reader_count(64), 4u);
}

TEST_F(LocalCheck, QuickModeTrustsTheCacheFullModeDoesNot) {
  add("a.bin", "alpha content");
  add("b.bin", "beta content");
  EXPECT_TRUE(check(false).empty());
  EXPECT_EQ(log.status_texts().back(), "Все файлы актуальны");
  ASSERT_EQ(load_file_state_cache(cache).entries.size(), 2u);

  // With length and time restored, only the cache vouches for the file: a
  // quick check reads no content, a full check hashes and finds the change.
  alter_keeping_length_and_time("a.bin");
  EXPECT_TRUE(check(false).empty());
  EXPECT_EQ(check(true, 32), std::vector<std::string>{"a.bin"});
  EXPECT_TRUE(log.has_log_line("Full Check: локальная проверка SHA256 в 2 поток(ов)"));  // 2 files, 32 processors
  EXPECT_FALSE(load_file_state_cache(cache).entries.contains("a.bin"));
  EXPECT_EQ(check(false), std::vector<std::string>{"a.bin"});
}

// A large file that the cache last saw at another release's digest is read
// along the new release's chunk index; its first differing chunk settles it.
TEST_F(LocalCheck, AFileSeenAtAnotherDigestIsJudgedAlongItsChunkIndex) {
  const auto v1 = test::random_bytes(300000, 21);
  auto v2 = v1;
  v2.replace(200000, 1000, test::random_bytes(1000, 22));
  const auto index_path = tmp.path() / "v2-source";
  test::write_file(index_path, v2);
  const auto v2_index = std::make_shared<const ChunkIndex>(index_file(index_path).value());

  enum class Disk { V1, V2 };
  enum class Record { None, V1, V2Touched };
  const struct {
    const char* name;
    Disk disk;
    Record record;
    bool index_at_hand;
    bool asked;   // for the index
    bool listed;  // as outdated
    bool kept;    // the index, for the download
  } cases[] = {
      {"seen at v1, still v1", Disk::V1, Record::V1, true, true, true, true},
      {"seen at v1, v2 put in by hand", Disk::V2, Record::V1, true, true, false, false},
      {"seen at v1, index not to be had", Disk::V1, Record::V1, false, true, true, false},
      {"never seen", Disk::V1, Record::None, true, false, true, false},
      {"seen at v2, then touched", Disk::V2, Record::V2Touched, true, false, false, false},
  };
  for (const bool full : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} ({} check)", c.name, full ? "full" : "quick"));
      fs::remove_all(game);
      fs::remove(cache);
      manifest.files.clear();
      // The record first, from a check of the release the record names.
      if (c.record != Record::None) {
        add("data/pack.bin", c.record == Record::V1 ? v1 : v2);
        EXPECT_TRUE(check(false).empty());
        manifest.files.clear();
      }
      test::write_file(game / "data" / "pack.bin", c.disk == Disk::V1 ? v1 : v2);
      if (c.record == Record::V2Touched)
        fs::last_write_time(game / "data" / "pack.bin",
                            fs::last_write_time(game / "data" / "pack.bin") + std::chrono::hours(1));
      add("data/pack.bin", v2, false);
      manifest.files.back().chunk_index_sha256 = "digest-of-the-v2-index";
      int asked = 0;
      LocalCheckOptions o;
      o.chunk_index = [&](const FileEntry& e) -> std::shared_ptr<const ChunkIndex> {
        ++asked;
        EXPECT_EQ(e.path, "data/pack.bin");
        return c.index_at_hand ? v2_index : nullptr;
      };
      o.found_indexes = std::make_shared<ChunkIndexStore>();
      const auto listed = check(full, 4, o);
      EXPECT_EQ(asked, c.asked ? 1 : 0);
      EXPECT_EQ(listed, c.listed ? std::vector<std::string>{"data/pack.bin"} : std::vector<std::string>{});
      EXPECT_EQ(o.found_indexes->take("digest-of-the-v2-index") == v2_index, c.kept);
      // An intact file is recorded at its digest, whichever way it was read.
      const auto records = load_file_state_cache(cache);
      EXPECT_EQ(records.entries.contains("data/pack.bin") &&
                    records.entries.at("data/pack.bin").sha256 == test::sha256_hex(v2),
                !c.listed);
    }
  }
}

TEST_F(LocalCheck, TouchedFileIsRehashedAndRecordedAgain) {
  add("a.bin", "alpha content");
  EXPECT_TRUE(check(false).empty());
  const auto before = load_file_state_cache(cache).entries.at("a.bin");
  fs::last_write_time(game / "a.bin", fs::last_write_time(game / "a.bin") + std::chrono::hours(1));
  EXPECT_TRUE(check(false).empty());
  const auto after = load_file_state_cache(cache).entries.at("a.bin");
  EXPECT_EQ(after.modified_unix_sec, before.modified_unix_sec + 3600);
  EXPECT_EQ(after.sha256, test::sha256_hex("alpha content"));
}

// The cache file is written again only when the check changed what it
// holds: a check that finds every record vouching leaves the file as it was
// (its modification time too); a changed record, a dropped one, a broken or
// missing file all write it.
TEST_F(LocalCheck, ACheckThatChangesNoRecordLeavesTheCacheFileAsItWas) {
  add("a.bin", "alpha content");
  add("b.bin", "beta content");
  EXPECT_TRUE(check(false).empty());  // no file yet: written
  // A time no write gives the file: a rewritten file would have the present one.
  const auto marked = fs::last_write_time(cache) - std::chrono::hours(24 * 365 * 20);
  fs::last_write_time(cache, marked);
  const auto text = test::read_file(cache);
  EXPECT_TRUE(check(false).empty());  // every record vouches
  EXPECT_EQ(fs::last_write_time(cache), marked);
  EXPECT_EQ(test::read_file(cache), text);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a file touched: its record changes",
       [&] { fs::last_write_time(game / "b.bin", fs::last_write_time(game / "b.bin") + std::chrono::hours(2)); }},
      {"a file gone: its record goes", [&] { fs::remove(game / "a.bin"); }},
      {"a broken cache file", [&] { test::write_file(cache, "{\"entries\": 5}"); }},
      {"no cache file", [&] { fs::remove(cache); }},
  };
  for (const auto& c : cases) {
    test::write_file(game / "a.bin", "alpha content");
    EXPECT_TRUE(check(false).size() <= 1u) << c.what;  // settles the records first
    c.change();
    const auto before_text = fs::exists(cache) ? test::read_file(cache) : std::string();
    check(false);
    ASSERT_TRUE(fs::exists(cache)) << c.what;
    EXPECT_NE(test::read_file(cache), before_text) << c.what;
    const auto records = load_file_state_cache(cache);
    EXPECT_EQ(records.entries.contains("a.bin"), fs::exists(game / "a.bin")) << c.what;
    EXPECT_TRUE(records.entries.contains("b.bin")) << c.what;
  }
}

TEST_F(LocalCheck, OldRecordsArePrunedSoTheFileIsHashedAgain) {
  add("a.bin", "alpha content");
  EXPECT_TRUE(check(false).empty());
  auto c = load_file_state_cache(cache);
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  c.entries.at("a.bin").last_seen_unix_sec = now - 61 * 86400;
  c.entries["gone.bin"] = {1, 1, "x", now - 61 * 86400};
  c.entries["kept.bin"] = {1, 1, "x", now - 59 * 86400};
  ASSERT_TRUE(save_file_state_cache(c, cache).has_value());
  alter_keeping_length_and_time("a.bin");
  // The stale record still vouches during this check, then is dropped on save.
  EXPECT_TRUE(check(false).empty());
  const auto saved = load_file_state_cache(cache);
  EXPECT_FALSE(saved.entries.contains("a.bin"));
  EXPECT_FALSE(saved.entries.contains("gone.bin"));
  EXPECT_TRUE(saved.entries.contains("kept.bin"));
  EXPECT_EQ(check(false), std::vector<std::string>{"a.bin"});
}

TEST_F(LocalCheck, CacheSettingOffNeitherReadsNorWrites) {
  add("a.bin", "alpha content");
  auto s = ctx->settings->get();
  s.cache_in_appdata = false;
  ctx->settings->set(s);
  EXPECT_TRUE(check(false).empty());
  EXPECT_FALSE(fs::exists(cache));
  // A cache written by someone else is not consulted either.
  FileStateCache c;
  c.entries["a.bin"] = {13, 0, test::sha256_hex("alpha content"), 0};
  ASSERT_TRUE(save_file_state_cache(c, cache).has_value());
  const auto before = test::read_file(cache);
  alter_keeping_length_and_time("a.bin");
  EXPECT_EQ(check(false), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(test::read_file(cache), before);
}

TEST_F(LocalCheck, EmptyManifestSendsNothingAndTouchesNoCache) {
  EXPECT_TRUE(check(false).empty());
  EXPECT_TRUE(log.events().empty());
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LocalCheck, FailuresStopTheCheck) {
  add("a.bin", "alpha content");
  ctx->cancel->store(true);
  for (bool full : {false, true}) {
    auto r = check_local_files(*ctx, manifest, full, {cache, 4});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Операция отменена");
  }
  ctx->cancel->store(false);
  EXPECT_FALSE(fs::exists(cache));
  std::expected<std::vector<FileEntry>, std::string> r0;

  // A modification time before 1970 cannot be recorded.
  const auto old_time = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1960} / 1 / 1}});
  fs::last_write_time(game / "a.bin", old_time);
  r0 = check_local_files(*ctx, manifest, false, {cache, 4});
  ASSERT_FALSE(r0.has_value());
  EXPECT_TRUE(r0.error().starts_with("Некорректное время изменения " + (game / "a.bin").string() + ": ")) << r0.error();
  fs::last_write_time(game / "a.bin", std::chrono::file_clock::now());

  manifest.files.push_back(test::file_entry("../escape.bin", 1, std::string(64, 'a')));
  auto r = check_local_files(*ctx, manifest, false, {cache, 4});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "путь выходит за пределы каталога игры");
}

TEST_F(LocalCheck, ProgressReachesHundredAndStatusNamesEachFile) {
  for (std::size_t i = 0; i < 5; ++i) add("f" + std::to_string(i), std::string(100 + i, 'x'));
  EXPECT_TRUE(check(true, 8).empty());
  float last = -1;
  int progress_events = 0;
  for (const auto& e : log.events())
    if (auto* p = std::get_if<ev::Progress>(&e)) {
      EXPECT_GE(p->file_percent, last);
      EXPECT_EQ(p->total_percent, 0.0f);
      last = p->file_percent;
      ++progress_events;
    }
  EXPECT_EQ(progress_events, 5);
  EXPECT_EQ(last, 100.0f);
  const auto statuses = log.status_texts();
  for (int i = 0; i < 5; ++i) {
    const auto line = "Checking from 127.0.0.1: f" + std::to_string(i) + "...";
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), line), statuses.end()) << line;
  }
  EXPECT_EQ(statuses.back(), "Все файлы актуальны");
}

// Something other than a regular file where a game file belongs is listed
// like a missing file, in both modes; the other files are still judged.
TEST_F(LocalCheck, DirectoryOrSpecialFileInPlaceOfAFileIsListed) {
  add("a.bin", "alpha content");
  add("dir.bin", "x", false);
  add("fifo.bin", "y", false);
  add("z.bin", "zeta");
  fs::create_directories(game / "dir.bin");
  if (!launcher::test::make_fifo(game / "fifo.bin")) GTEST_SKIP() << "no FIFOs in this file system (Windows)";
  test::write_file(game / "z.bin", "zeta, changed");
  for (const auto& [full, processors] : {std::pair{false, 1u}, {false, 4u}, {true, 1u}, {true, 4u}}) {
    EXPECT_EQ(check(full, processors), (std::vector<std::string>{"dir.bin", "fifo.bin", "z.bin"}))
        << full << " " << processors;
  }
}

// Cancelling a full check stops the hashes under way within a block and
// waits for their threads: the check ends at once and leaves nothing running
// behind it (a hash left reading would outlive what it uses).
TEST_F(LocalCheck, CancelDuringAFullCheckStopsAndWaitsForRunningHashes) {
  // Sparse: nothing is written, but hashing it takes far longer than the test.
  const std::uint64_t huge = std::uint64_t{64} << 30;
  manifest.files.push_back(test::file_entry("huge.bin", huge, std::string(64, '0')));
  launcher::test::make_sized_file(game / "huge.bin", huge);
  add("small.bin", "small");
  std::expected<std::vector<FileEntry>, std::string> result;
  std::thread check_thread([&] { result = check_local_files(*ctx, manifest, true, {cache, 4u}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!launcher::test::held_open(game / "huge.bin") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ctx->cancel->store(true);
  check_thread.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Операция отменена");
  // No hash reads the file any more: the check waited for it.
  EXPECT_FALSE(launcher::test::held_open(game / "huge.bin"));
  EXPECT_FALSE(fs::exists(cache));
}

// With one hash worker each file is dispatched, hashed and judged before the
// next is looked at: its status line twice, then its progress.
TEST_F(LocalCheck, OneWorkerJudgesFilesOneAfterAnother) {
  for (std::size_t i = 0; i < 3; ++i) add("f" + std::to_string(i), std::string(10 + i, 'y'));
  EXPECT_TRUE(check(true, 2).empty());
  std::vector<std::string> seen;
  for (const auto& e : log.events()) {
    if (auto* s = std::get_if<ev::StatusText>(&e)) seen.push_back(s->text);
    if (auto* p = std::get_if<ev::Progress>(&e)) seen.push_back(fmt::format("{:.0f}%", p->file_percent));
  }
  std::vector<std::string> want;
  for (int i = 0; i < 3; ++i) {
    const auto line = "Checking from 127.0.0.1: f" + std::to_string(i) + "...";
    want.insert(want.end(), {line, line, fmt::format("{:.0f}%", (i + 1) * 100.0 / 3)});
  }
  want.push_back("Все файлы актуальны");
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(log.has_log_line("Full Check: локальная проверка SHA256 в 1 поток(ов)"));
}

}  // namespace
}  // namespace launcher::patcher
