// Whole update runs against releases served by an in-process HTTP server:
// each outcome the window can be told, and the game start after a run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/messages.h"
#include "patcher/partial_download.h"
#include "patcher/update_run.h"
#include "platform/file_lock.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using namespace testing_run;
using launcher::test::SigningKey;
using launcher::test::TempDir;
namespace fs = std::filesystem;

// Serves a release folder; routes added before start() answer what it lacks.
class ReleaseServer {
 public:
  // Maps URL paths to the same paths below root, so game/a.txt in the release answers /game/a.txt.
  // httplib refuses to mount a folder that does not exist, so the release must be written before
  // this object is made.
  explicit ReleaseServer(const fs::path& root) { srv_.http().set_mount_point("/", root.string()); }
  httplib::Server& server() { return srv_.http(); }
  void start() { srv_.start(); }
  std::string url() const { return srv_.base_url(); }

 private:
  launcher::test::TestServer srv_;
};

// Takes the place of the real game start and counts the calls. The function from fn() keeps a
// pointer to this object, so the object must outlive the run it is passed to.
struct Launches {
  std::atomic<int> count{0};
  GameLaunchFn fn() {
    return [this](const GameConfig&, const EventSender&) { ++count; };
  }
};

// Cuts the retry pauses to 1 ms, so that cases which use up their retries still end quickly.
UpdateRunOptions fast_options() {
  UpdateRunOptions o;
  o.download.processors = 4;
  o.download.retry_unit = 1ms;
  o.download.verify_retry_pause = 1ms;
  return o;
}

// What matters in these lists is how many entries they have: the runs fetch from the source given
// to make_context. With two entries a source problem can end in a mirror choice, with one it ends
// as a plain failure.
const std::vector<UpdateMirrorEntry> kOneMirror = {{"Main", "http://main.example"}};
const std::vector<UpdateMirrorEntry> kTwoMirrors = {{"Main", "http://main.example"},
                                                    {"Reserve", "http://reserve.example"}};

// Both passes share one game folder, so their order matters: the first has files to fetch and
// starts the game, the second finds everything in place and does not.
TEST(UpdateRun, DownloadsWhatDiffersThenStartsTheGameWhenAsked) {
  TempDir tmp;
  const SigningKey key;
  const std::map<std::string, std::string> files = {
      {"system/engine.dll", std::string(300000, 'e')}, {"worlds/aster.map", "map"}, {"empty.ini", ""}};
  write_release(tmp.path() / "rel", files, key.secret);
  ReleaseServer srv(tmp.path() / "rel");
  srv.start();

  const fs::path game = tmp.path() / "game";
  write_file(game / "worlds/aster.map", "old map content");
  // A partial without a resume record cannot be continued. The clean-up removes it, which is the
  // single file counted in the log line checked below.
  write_file(game / "system/engine.dll.download", "stale");

  for (bool launch_after : {true, false}) {
    SCOPED_TRACE(launch_after);
    auto t = make_context(game, srv.url());
    t.ctx->config.server.manifest_public_key = key.public_hex;
    Launches launches;
    std::atomic<bool> verified{false};
    GameConfig gc;
    auto r = run_update(*t.ctx, false, launch_after, gc, kTwoMirrors, verified, launches.fn(), fast_options());
    ASSERT_TRUE(r.has_value()) << r.error();
    for (const auto& [path, content] : files) EXPECT_EQ(read_file(game / path), content) << path;
    EXPECT_FALSE(fs::exists(game / "system/engine.dll.download"));
    EXPECT_EQ(launches.count, launch_after ? 1 : 0);
    // The flag is raised in the pass that starts the game and stays down in the other, although
    // both runs succeed.
    EXPECT_EQ(verified.load(), launch_after);

    auto events = t.drain();
    EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 1u);
    EXPECT_EQ(count_of<ev::UpdateFailed>(events) + count_of<ev::MirrorFailure>(events), 0u);
    auto lines = log_lines(events);
    if (launch_after) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Удалены старые временные файлы: 1"), lines.end());
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Подпись манифеста проверена"), lines.end());
    } else {
      // Second run: everything is in place.
      auto status = only<ev::StatusText>(events);
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.back().text, "__qvi18n:launcherClientUpToDate");
    }
  }
}

// Play on a game that is not installed: before the first file is fetched the
// status says how many files and how much comes down; an update run that
// does not start the game says only what is needed.
TEST(UpdateRun, PlayOnAGameNotInstalledSaysWhatItDownloadsFirst) {
  TempDir tmp;
  const SigningKey key;
  write_release(tmp.path() / "rel", {{"a.bin", std::string(3000, 'a')}, {"b.bin", "b"}}, key.secret);
  ReleaseServer srv(tmp.path() / "rel");
  srv.start();
  for (bool launch_after : {true, false}) {
    SCOPED_TRACE(launch_after);
    // Each pass gets its own folder, since the files fetched by the first would leave the second
    // with nothing to download.
    const fs::path game = tmp.path() / (launch_after ? "play" : "update");
    auto t = make_context(game, srv.url());
    t.ctx->config.server.manifest_public_key = key.public_hex;
    Launches launches;
    std::atomic<bool> verified{false};
    ASSERT_TRUE(run_update(*t.ctx, false, launch_after, {}, kOneMirror, verified, launches.fn(), fast_options()));
    const auto events = t.drain();
    const auto play_status = std::find_if(events.begin(), events.end(), [](const HostEvent& e) {
      const auto* s = std::get_if<ev::StatusText>(&e);
      // Found by its key and not by its text, so the search for the pass without a game start does
      // not depend on the wording.
      return s && s->key == "launcherPlayDownloadNeeded";
    });
    if (!launch_after) {
      EXPECT_EQ(play_status, events.end());
      continue;
    }
    ASSERT_NE(play_status, events.end());
    const auto& status = std::get<ev::StatusText>(*play_status);
    // 3000 + 1 = 3001 bytes, and 3001 / 1024 gives 2.93 KB. The same figures must also arrive as
    // separate values beside the finished text.
    EXPECT_EQ(status.text, "Перед запуском игры будет скачано файлов: 2 (2.93 KB)");
    EXPECT_EQ(status.values, (std::vector<std::pair<std::string, std::string>>{{"count", "2"}, {"size", "2.93 KB"}}));
    const auto first_file = std::find_if(events.begin(), events.end(),
                                         [](const HostEvent& e) { return std::holds_alternative<ev::FileStarted>(e); });
    // Both iterators point into the same vector, so the smaller one is the earlier event.
    EXPECT_LT(play_status, first_file);
    EXPECT_EQ(launches.count, 1);
  }
}

// The clean-up and the manifest fetch overlap in time, but the window sees
// the steps in order: the clean-up's line, the resets, then the manifest's
// lines, also when the fetch fails.
TEST(UpdateRun, StartsWithTheCleanUpThenTheResetsThenTheManifest) {
  TempDir tmp;
  const SigningKey key;
  write_release(tmp.path() / "rel", {{"a.bin", "alpha"}}, key.secret);
  ReleaseServer srv(tmp.path() / "rel");
  srv.start();
  const fs::path game = tmp.path() / "game";
  write_file(game / "a.bin", "alpha");

  // Both cases share the first three steps and differ in what the fetch brings. A missing local
  // folder can fail at once, so without the ordering "failed" could overtake the clean-up's line.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {srv.url(),
       {"Удалены старые временные файлы: 2", "progress 0/0", "labels", "Манифест получен (game/manifest.json)",
        "Подпись манифеста проверена", "Манифест: v1.0 (1 файлов)"}},
      {(tmp.path() / "nowhere").string(), {"Удалены старые временные файлы: 2", "progress 0/0", "labels", "failed"}},
  };
  for (const auto& [source, want] : cases) {
    // Written anew for each case because the run before has deleted them. b.bin is not in the
    // release at all, so the count of 2 shows that the clean-up does not depend on the manifest's
    // list.
    write_file(game / "a.bin.download", "stale");
    write_file(game / "sub/b.bin.download.zst", "stale");
    auto t = make_context(game, source);
    t.ctx->config.server.manifest_public_key = key.public_hex;
    std::atomic<bool> verified{false};
    (void)run_update(*t.ctx, false, false, GameConfig{}, kOneMirror, verified, {}, fast_options());
    // Turns the events into short strings so that one comparison covers both content and order.
    // Other kinds of event are passed over.
    std::vector<std::string> seen;
    for (const auto& e : t.drain()) {
      if (auto* l = std::get_if<ev::LogLine>(&e)) seen.push_back(l->text);
      if (auto* p = std::get_if<ev::Progress>(&e))
        seen.push_back(fmt::format("progress {}/{}", p->file_percent, p->total_percent));
      if (std::holds_alternative<ev::TransferLabels>(e)) seen.push_back("labels");
      if (std::holds_alternative<ev::UpdateFailed>(e)) seen.push_back("failed");
      // Stops after as many steps as the case lists, so later events are not judged. If the run
      // gives fewer, the list stays shorter and the comparison fails.
      if (seen.size() == want.size()) break;
    }
    EXPECT_EQ(seen, want) << source;
    EXPECT_FALSE(fs::exists(game / "a.bin.download"));
    EXPECT_FALSE(fs::exists(game / "sub/b.bin.download.zst"));
  }
}

// The resets go out when the clean-up has ended, while a slow mirror still
// holds the manifest back: the last run's full bar does not linger.
TEST(UpdateRun, ResetsArriveBeforeASlowManifest) {
  TempDir tmp;
  launcher::test::TestServer srv;
  std::atomic<bool> release{false};
  srv.http().Get("/game/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the reply until the test lets it go. The 10 s limit keeps the handler from hanging for
    // good, and it is longer than the 5 s the test waits for the resets, so the manifest does not
    // arrive during that wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    res.status = 404;
  });
  srv.start();
  auto t = make_context(tmp.path() / "game", srv.base_url());
  std::atomic<bool> verified{false};
  // Written by the run's thread, so it may be read only after join().
  std::expected<void, std::string> result;
  std::jthread run([&] { result = run_update(*t.ctx, false, false, {}, kOneMirror, verified, {}, fast_options()); });

  bool progress_reset = false, labels_reset = false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!(progress_reset && labels_reset) && std::chrono::steady_clock::now() < deadline) {
    // The short timeout brings the loop back to its deadline check even when no event arrives.
    auto e = t.events.recv_for(50ms);
    if (!e) continue;
    // Once seen, a reset stays noted, so the two may come in either order and with other events
    // between them.
    if (auto* p = std::get_if<ev::Progress>(&*e)) progress_reset |= p->file_percent == 0 && p->total_percent == 0;
    if (auto* l = std::get_if<ev::TransferLabels>(&*e))
      labels_reset |= l->file_label.empty() && l->transfer_text.empty();
  }
  const bool manifest_still_held = !release.load();
  // Must come before join(), which would otherwise wait until the handler's own time limit ends.
  // The handler then answers 404, which is the error expected at the end.
  release = true;
  run.join();
  EXPECT_TRUE(progress_reset && labels_reset);
  EXPECT_TRUE(manifest_still_held);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Манифест не найден: 404 Not Found")) << result.error();
}

TEST(UpdateRun, EmptyManifestIsUpToDateAndAutoStartStartsTheGame) {
  TempDir tmp;
  write_release(tmp.path() / "rel", {});
  struct Case {
    bool auto_start;
    bool launch_after;
    int launches;
  };
  // Either switch alone is enough to start the game, and with both off it does not start. The
  // release lists no files, so the launch does not depend on anything having been downloaded.
  for (const Case c : {Case{true, false, 1}, Case{false, false, 0}, Case{false, true, 1}}) {
    auto t = make_context(tmp.path() / "game", (tmp.path() / "rel").string());
    Launches launches;
    std::atomic<bool> verified{false};
    GameConfig gc;
    gc.auto_start_game = c.auto_start;
    ASSERT_TRUE(run_update(*t.ctx, false, c.launch_after, gc, {}, verified, launches.fn()).has_value());
    EXPECT_EQ(launches.count, c.launches) << c.auto_start << c.launch_after;
    auto events = t.drain();
    // The last three events are read by counting back from the end. With fewer than three, the
    // unsigned size() - 3 would wrap round and index far outside the vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ev::UpdateCompleted>(events.back()));
    auto progress = std::get_if<ev::Progress>(&events[events.size() - 2]);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->file_percent, 100);
    EXPECT_EQ(progress->total_percent, 100);
    // Together with the checks above this fixes the closing order: status text, then full progress
    // bars, then completion.
    auto status = std::get_if<ev::StatusText>(&events[events.size() - 3]);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, "__qvi18n:launcherClientUpToDate");
  }
}

TEST(UpdateRun, MandatoryUpdateIsAnnounced) {
  TempDir tmp;
  Manifest m;
  m.version = "2";
  m.mandatory_update = true;
  // Serialized here directly so that mandatory_update can be set. The manifest lists no files, so
  // the announcement does not hinge on a download.
  write_file(tmp.path() / "rel/game/manifest.json", serialize_manifest(m));
  auto t = make_context(tmp.path() / "game", (tmp.path() / "rel").string());
  std::atomic<bool> verified{false};
  ASSERT_TRUE(run_update(*t.ctx, false, false, {}, {}, verified, {}).has_value());
  auto lines = log_lines(t.drain());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "__qvi18n:launcherMandatoryUpdate"), lines.end());
}

// Which event must carry the error: UpdateFailed, or MirrorFailure with the list of mirrors to
// choose from.
enum class Shown { Failed, Mirror };

// Each case ends in exactly one of the two events, and that event repeats the error returned by
// run_update. A game start is asked for throughout and must not happen.
TEST(UpdateRun, FailuresAreShownAsFailureOrMirrorChoice) {
  TempDir tmp;
  const SigningKey key, other;
  write_release(tmp.path() / "signed", {{"a.txt", "alpha"}}, key.secret);
  write_release(tmp.path() / "unsigned", {{"a.txt", "alpha"}});
  write_release(tmp.path() / "wrong", {{"a.txt", "alpha"}});
  // Replaced after the manifest was written, so the manifest still describes "alpha" while the
  // server hands out other content. The download itself works and the check of its content fails.
  write_file(tmp.path() / "wrong/game/a.txt", "tampered");
  ReleaseServer signed_srv(tmp.path() / "signed"), unsigned_srv(tmp.path() / "unsigned"),
      wrong_srv(tmp.path() / "wrong");
  signed_srv.start();
  unsigned_srv.start();
  wrong_srv.start();
  launcher::test::RefusedPort dead;
  const std::string refused = dead.base_url();

  struct Case {
    std::string name;
    std::string source;
    std::string key;
    std::vector<UpdateMirrorEntry> mirrors;
    Shown shown;
    std::string message_part;
  };
  // The pairs that differ just in their mirrors show the rule: a missing signature or a refused
  // connection offers a choice when there are two mirrors and fails when there is one. An invalid
  // signature and files given up fail even with two.
  const std::vector<Case> cases = {
      {"bad signature, two mirrors", signed_srv.url(), other.public_hex, kTwoMirrors, Shown::Failed, "НЕДЕЙСТВИТЕЛЬНА"},
      {"missing signature, two mirrors", unsigned_srv.url(), key.public_hex, kTwoMirrors, Shown::Mirror,
       "manifest.sig"},
      {"missing signature, one mirror", unsigned_srv.url(), key.public_hex, kOneMirror, Shown::Failed, "manifest.sig"},
      {"refused, one mirror", refused, "", kOneMirror, Shown::Failed, "Ошибка загрузки манифеста"},
      {"refused, two mirrors", refused, "", kTwoMirrors, Shown::Mirror, "Ошибка загрузки манифеста"},
      {"files given up, two mirrors", wrong_srv.url(), "", kTwoMirrors, Shown::Failed,
       "Не удалось скачать 1 из 1 файлов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new game folder for each case, so the check that a.txt is absent cannot be upset by an
    // earlier one.
    TempDir game;
    auto t = make_context(game.path(), c.source);
    t.ctx->config.server.manifest_public_key = c.key;
    Launches launches;
    std::atomic<bool> verified{false};
    auto r = run_update(*t.ctx, false, true, {}, c.mirrors, verified, launches.fn(), fast_options());
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    EXPECT_EQ(launches.count, 0);
    EXPECT_FALSE(verified.load());
    auto events = t.drain();
    EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 0u);
    EXPECT_EQ(count_of<ev::UpdateCancelled>(events), 0u);
    if (c.shown == Shown::Mirror) {
      auto mf = only<ev::MirrorFailure>(events);
      ASSERT_EQ(mf.size(), 1u);
      EXPECT_EQ(mf[0].error, r.error());
      EXPECT_EQ(mf[0].mirrors, c.mirrors);
      EXPECT_EQ(count_of<ev::UpdateFailed>(events), 0u);
    } else {
      auto failed = only<ev::UpdateFailed>(events);
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].error, r.error());
      EXPECT_EQ(count_of<ev::MirrorFailure>(events), 0u);
    }
    // A file whose digest is wrong never takes the place of a game file.
    EXPECT_FALSE(fs::exists(game.path() / "a.txt"));
  }
}

// The folders a failure names may hold the words of another outcome: a run
// is neither cancelled nor offered a mirror choice because a path says so.
TEST(UpdateRun, WordsInAPathDoNotDecideTheOutcome) {
  TempDir tmp;
  struct Case {
    std::string name;
    fs::path source;  // a local source folder that is not there
    fs::path game;
    bool folder_held;
    std::string message_part;
  };
  // Each path holds words that a real cancel or source problem would put in its message. In the
  // first three cases the source folder does not exist; in the last two the release is there and
  // the game folder is locked. Two mirrors are on offer each time, so a wrong reading of the text
  // could show up as a mirror choice.
  const std::vector<Case> cases = {
      {"source named like a cancel", tmp.path() / "загрузка отменена", tmp.path() / "g1", false,
       "Ошибка чтения локального манифеста"},
      {"source named like a missing manifest", tmp.path() / "Манифест не найден", tmp.path() / "g2", false,
       "Ошибка чтения локального манифеста"},
      {"source named like a refused connect", tmp.path() / "connection refused", tmp.path() / "g3", false,
       "Ошибка чтения локального манифеста"},
      {"held game folder named like a cancel", tmp.path() / "rel", tmp.path() / "Операция отменена", true,
       "уже обновляет другой запуск"},
      {"held game folder named like a source problem", tmp.path() / "rel", tmp.path() / "manifest.sig timed out", true,
       "уже обновляет другой запуск"},
  };
  write_release(tmp.path() / "rel", {{"a.txt", "alpha"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder has to exist before the lock file can be created in it.
    fs::create_directories(c.game);
    // Declared outside the if so that the lock is held until run_update has returned. It is
    // released at the end of each pass.
    std::optional<platform::FileLock> other;
    if (c.folder_held) {
      // Has to be the very file the run itself locks. With another name the run would find the
      // folder free and the case would succeed.
      auto held = platform::FileLock::try_acquire(c.game / ".launcher_update.lock");
      ASSERT_TRUE(held) << held.error().text;
      other = std::move(*held);
    }
    auto t = make_context(c.game, c.source.string());
    std::atomic<bool> verified{false};
    auto r = run_update(*t.ctx, false, false, {}, kTwoMirrors, verified, {}, fast_options());
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    auto events = t.drain();
    const auto failed = only<ev::UpdateFailed>(events);
    EXPECT_EQ(failed.size(), 1u);
    // The EXPECT above does not end the test on a mismatch, so failed[0] needs its own guard.
    if (!failed.empty()) { EXPECT_EQ(failed[0].error, r.error()); }
    EXPECT_EQ(count_of<ev::UpdateCancelled>(events) + count_of<ev::MirrorFailure>(events), 0u);
  }
}

// A folder where a game file belongs stops nothing: the check lists it, its
// download fails naming it, and every other file (a pipe in place of one too)
// is brought up to date.
TEST(UpdateRun, AStrayFolderFailsOnlyItsOwnFile) {
  TempDir tmp;
  write_release(tmp.path() / "rel", {{"a.bin", "alpha"}, {"data/pack01.bin", "pack"}, {"pipe.bin", "pipe"}});
  ReleaseServer srv(tmp.path() / "rel");
  srv.start();
  const fs::path game = tmp.path() / "game";
  // The folder at the file's place is not empty, so replacing it would mean deleting what is
  // inside.
  fs::create_directories(game / "data/pack01.bin/inner");
  // Opening a FIFO for reading blocks until a writer appears, so a check that opened it like a
  // plain file would hang. Where none can be made, the whole test is skipped.
  if (!launcher::test::make_fifo(game / "pipe.bin")) GTEST_SKIP() << "no FIFOs in this file system (Windows)";

  auto t = make_context(game, srv.url());
  std::atomic<bool> verified{false};
  auto r = run_update(*t.ctx, false, false, {}, kOneMirror, verified, {}, fast_options());
  ASSERT_FALSE(r.has_value());
  // The pipe does not count as a failure: it is replaced by the real file, as the check of its
  // content below shows.
  EXPECT_EQ(r.error(), "Не удалось скачать 1 из 3 файлов");
  EXPECT_EQ(read_file(game / "a.bin"), "alpha");
  EXPECT_EQ(read_file(game / "pipe.bin"), "pipe");
  EXPECT_TRUE(fs::is_directory(game / "data/pack01.bin/inner"));
  const auto lines = log_lines(t.drain());
  // The log line names the file twice: first by its path in the manifest, then by its full path on
  // disk as part of the cause.
  const std::string why =
      "Ошибка замены файла " + (game / "data/pack01.bin").string() + ": на месте файла находится папка";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  data/pack01.bin — " + why), lines.end());
}

// Files that trickle out slowly until the client goes away.
struct SlowFiles {
  // Transfers now in progress: raised when a body starts, lowered when the provider breaks it off.
  // Tests wait on it to know that transfers are really under way, or have ended.
  std::atomic<int> streaming{0};
  // Set by a test to make the server end its transfers from its own side.
  std::atomic<bool> stopping{false};
  // Sends 1024 bytes every 20 ms. A file of 4 MiB needs 4096 such steps, about 82 s, so none can
  // finish within the 10 s the tests wait. Must be called before the server starts.
  void install(httplib::Server& s, std::size_t size) {
    s.Get("/game/slow/.*", [this, size](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // httplib calls the provider again for each further chunk. Offset
                                 // 0 marks the first call, so a transfer is counted once and not
                                 // per chunk.
                                 if (offset == 0) ++streaming;
                                 static const std::string chunk(1024, 's');
                                 std::this_thread::sleep_for(20ms);
                                 // write() fails once the client has closed the connection.
                                 // Returning false makes httplib give up the response, so a drop
                                 // by the client lowers the count too.
                                 if (stopping || !sink.write(chunk.data(), chunk.size())) {
                                   --streaming;
                                   return false;
                                 }
                                 return true;
                               });
    });
  }
};

// A release served at `rel` with `count` files of 4 MiB under "slow/" that
// trickle out, beside `others`; `files` lists them all.
std::map<std::string, std::string> write_slow_release(const fs::path& rel, int count,
                                                      std::map<std::string, std::string> others) {
  // The files are written in full first so that the manifest lists them with their real size.
  // Their bytes are 'x' while the route sends 's'.
  for (int i = 0; i < count; ++i) others["slow/file" + std::to_string(i) + ".bin"] = std::string(4 << 20, 'x');
  write_release(rel, others);
  // httplib looks for a mounted file before it tries the routes, so files left on disk would be
  // sent at full speed and the slow route would never be asked.
  fs::remove_all(rel / "game/slow");  // served by the slow route instead
  return others;
}
struct SlowRelease {
  // The route is installed before start(), with the same 4 MiB that the manifest gives for each
  // slow file.
  SlowRelease(const fs::path& rel, int count, std::map<std::string, std::string> others = {})
      : files(write_slow_release(rel, count, std::move(others))), srv(rel) {
    slow.install(srv.server(), 4 << 20);
    srv.start();
  }
  // Must stay declared before srv: members are initialised in this order, and writing the release
  // creates the folder that srv mounts.
  std::map<std::string, std::string> files;
  ReleaseServer srv;
  SlowFiles slow;
};

TEST(UpdateRun, CancelStopsEveryTransferAndKeepsEachPartialWithItsRecord) {
  TempDir tmp;
  SlowRelease release(tmp.path() / "rel", 8);
  auto& [files, srv, slow] = release;

  const fs::path game = tmp.path() / "game";
  auto t = make_context(game, srv.url(), 8);
  std::atomic<bool> verified{false};
  auto options = fast_options();
  // All eight transfers have to stream at once or the wait below runs out. The 4 from fast_options
  // is therefore raised well above eight.
  options.download.processors = 32;
  std::expected<void, std::string> result;
  std::jthread run([&] { result = run_update(*t.ctx, false, false, {}, kTwoMirrors, verified, {}, options); });

  // Cancelling before all eight have begun would leave fewer than eight partials to count at the
  // end.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (slow.streaming < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(slow.streaming.load(), 8);
  t.ctx->cancel->store(true);
  run.join();
  // Every connection was dropped by the client (the server only stops on its side).
  const auto drop_deadline = std::chrono::steady_clock::now() + 5s;
  while (slow.streaming > 0 && std::chrono::steady_clock::now() < drop_deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(slow.streaming.load(), 0);
  // Raised after the count was checked. Earlier, the server would bring the count to zero by
  // itself and the check would say nothing about the client.
  slow.stopping = true;

  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("отменена"), std::string::npos);
  auto events = t.drain();
  EXPECT_EQ(count_of<ev::UpdateCancelled>(events), 2u);  // the phase's and the run's
  EXPECT_EQ(count_of<ev::MirrorFailure>(events) + count_of<ev::UpdateFailed>(events), 0u);
  for (const auto& [path, content] : files) EXPECT_FALSE(fs::exists(game / path)) << path;

  // A cancel is a pause: each partial download stays with the record that
  // names its file, through the clean-up of the next run too (its source is
  // gone, so it stops right after).
  launcher::test::RefusedPort dead;
  // The same context is used again, with its cancel flag still up and its source moved to an
  // address that refuses connections. The run gets through its clean-up and then fails at the
  // manifest.
  t.ctx->active_source->set(dead.base_url());
  auto next = run_update(*t.ctx, false, false, {}, {}, verified, {});
  ASSERT_FALSE(next.has_value());
  // The test never lowers the flag, so the new run has done it. Otherwise one cancel would stop
  // each later run as well.
  EXPECT_FALSE(t.ctx->cancel->load());
  std::size_t partials = 0;
  for (const auto& e : fs::recursive_directory_iterator(game)) {
    const auto name = e.path().filename().string();
    // Other files may lie in the game folder; just the two partial suffixes are examined.
    if (!name.ends_with(".download") && !name.ends_with(".download.zst")) continue;
    ++partials;
    const auto record = read_resume_record(e.path());
    ASSERT_TRUE(record) << e.path();
    // Rebuilds the partial's name from its record: the path slow/file0.bin without a compressed
    // copy must give slow/file0.bin.download in the game folder. A record left beside the wrong
    // partial would fail here.
    EXPECT_EQ(game / (record->path + (record->compressed_copy ? ".download.zst" : ".download")), e.path());
  }
  EXPECT_EQ(partials, 8u);
}

// One fatal file stops the transfers still running; they are stopped, not
// failed, so none of them logs a retry.
TEST(UpdateRun, AFatalFileStopsTheOthersWithoutRetryLines) {
  TempDir tmp;
  SlowRelease release(tmp.path() / "rel", 3, {{"boom.bin", "boom"}});
  auto& [files, srv, slow] = release;

  const fs::path game = tmp.path() / "game";
  auto t = make_context(game, srv.url(), 8);
  auto options = fast_options();
  options.download.processors = 32;
  // "boom.bin" ends fatally once the three slow transfers are under way.
  options.download.task = [&slow = release.slow](const PatcherContext& ctx, const FileEntry& entry,
                                                 const FileTaskShared& shared) {
    // The other files go through the real update_file. boom.bin waits until all three are
    // streaming, so its failure always has running transfers to stop, unless the 10 s run out.
    if (entry.path != "boom.bin") return update_file(ctx, entry, shared);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (slow.streaming < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return FileOutcome{FileOutcomeKind::Fatal, entry, "Ошибка замены файла boom.bin"};
  };
  std::atomic<bool> verified{false};
  auto r = run_update(*t.ctx, false, false, {}, kOneMirror, verified, {}, options);
  slow.stopping = true;
  ASSERT_FALSE(r.has_value());
  // A fatal outcome ends the run with that file's own message, not with the "1 из 3" kind of
  // summary given for files that were given up.
  EXPECT_EQ(r.error(), "Ошибка замены файла boom.bin");
  auto events = t.drain();
  // Stopping the other transfers from inside is not a cancel by the user, so no cancel event may
  // reach the window.
  EXPECT_EQ(count_of<ev::UpdateCancelled>(events), 0u);
  // boom.bin never reaches update_file, so it adds no start event and the count is 3 and not 4.
  EXPECT_EQ(only<ev::FileStarted>(events).size(), 3u);  // the three real transfers
  for (const auto& line : log_lines(events)) {
    // "Попытка" would be a retry line and "отменена" a cancel line. The stopped transfers must
    // leave neither in the log.
    EXPECT_EQ(line.find("Попытка"), std::string::npos) << line;
    EXPECT_EQ(line.find("отменена"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace launcher::patcher
