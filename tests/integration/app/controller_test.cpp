/*
 * Runs the controller on a background thread, feeds it commands through a channel and checks the
 * events, log lines, settings and files that result. The fixture swaps the update run, the game
 * launch and the start-up check for scripted hooks, so a test decides how long a run lasts and
 * what it reports. A test sets up config_, settings_, hooks_ and run_body_ first, then calls
 * start(), and outside preview waits for the mirror choice before it sends commands. Run records
 * cross threads under mu_, while the events read so far are gathered in seen_ by the test's own
 * thread.
 */
#include "app/controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/update_documents.h"
#include "app_test_util.h"
#include "core/messages.h"
#include "support/signing_key.h"
#include "core/i18n.h"
#include "core/utf8_path.h"
#include "patcher/installed_release.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace launcher {
namespace {

using apptest::TempDir;
using apptest::write_file;
using namespace std::chrono_literals;

// A one-shot gate a scripted update run waits on.
class Gate {
 public:
  // The flag is set under the lock, so a waiter cannot find it false and then miss the
  // notification before it goes to sleep. Nothing closes the gate again, so a later wait returns
  // at once.
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns false when the gate is still closed after `limit`. The predicate covers spurious
  // wake-ups and a gate opened before the wait began.
  bool wait(std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What each scripted update run was started with.
struct RunRecord {
  // Records are filled by position, in SetUp and in PlayWithTheRealUpdateRun, so a field added or
  // moved here must be matched in both places.
  bool full_scan = false;
  bool launch_after = false;
  std::string source;
  // The cancel flag as the run found it, read before the scripted run clears it.
  bool cancel_at_start = false;
  bool verified_at_start = false;
  long tid = 0;           // its thread: the controller notices that a run has ended once it is gone
  std::string game_dir;   // the folder the run works in
  std::string game_path;  // the game folder of its configuration (the client's)
};

// The controller and the runs work on other threads that use this object through `this`, so it
// must outlive them. TearDown sees to that by releasing, stopping and waiting for them before the
// members are destroyed.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Per-user files (the settings) go to a fresh folder.
    appdata_env_.emplace("APPDATA", appdata_.path().string());
    // Both variables lead to the same temporary folder, so the user's real settings are neither
    // read nor changed.
    local_appdata_env_.emplace("LOCALAPPDATA", appdata_.path().string());
    // Two plain folders play the part of update mirrors, so the tests need no network.
    source_a_ = (sources_ / "mirror-a").string();
    source_b_ = (sources_ / "mirror-b").string();
    std::filesystem::create_directories(source_a_);
    std::filesystem::create_directories(source_b_);
    config_.server.update_server_url = source_a_;
    config_.server.mirrors = {source_b_};
    config_.game.game_path = (sources_ / "game").string();
    config_.game.game_exe = "client";
    settings_ = std::make_shared<SharedSettings>(LauncherSettings{});

    // Starting from the defaults keeps the hooks that are not replaced here real, among them
    // source selection, the version check and saving settings.
    hooks_ = default_controller_hooks();
    hooks_.run_update = [this](UpdateRunArgs args) {
      RunRecord r{args.full_scan,
                  args.launch_after,
                  args.context->source(),
                  args.context->cancel->load(),
                  args.files_verified->load(),
                  test::current_thread_id(),
                  path_to_utf8(args.context->game_dir()),
                  args.config.game.game_path};
      {
        // The lock covers only the push. Held across run_body_, it would block runs() for as long
        // as a scripted run waits.
        std::lock_guard lock(mu_);
        // Recorded before "run started" is sent, so a test that has seen that event can read the
        // record without polling.
        runs_.push_back(r);
      }
      args.context->cancel->store(false);  // as a real run does when it starts
      (void)args.events.send(ev::StatusText{"run started"});
      run_body_(args);
    };
    hooks_.launch_game = [this](const Config&, const EventSender&) { ++launches_; };
    hooks_.startup_check = [this](std::shared_ptr<const patcher::PatcherContext> ctx) {
      startup_sources_.push_back(ctx->source());
      startup_body_(*ctx);
      // Set last: a test that sees this atomic flag true may then read startup_sources_ without a
      // lock.
      startup_ended_ = true;
    };
  }

  void TearDown() override {
    // The gate opens first, because a scripted run may still be blocked on it and the wait for its
    // thread further down would not end.
    release_.open();
    if (controller_.joinable()) {
      // A wait of zero seconds just asks whether the controller has already ended. The result of
      // the send is ignored, since the controller may end between the question and the command.
      if (!wait_controller_end(0s)) (void)commands_.send(cmd::Shutdown{});
      controller_.join();
    }
    // Scripted runs left behind by a shutdown end once released.
    for (const auto& r : runs()) test::wait_thread_gone(r.tid);
    // The environment is put back only after the join and the waits above, because changing it
    // while another thread reads it is a data race.
    local_appdata_env_.reset();
    appdata_env_.reset();
  }

  // Call it once per test, after config_ and hooks_ are final: the thread gets its own copy of the
  // hooks, and assigning to a std::thread that is still joinable ends the program. Without
  // `update_urls` both local mirrors are used.
  void start(bool preview = false, std::vector<std::string> update_urls = {}) {
    if (update_urls.empty()) update_urls = {source_a_, source_b_};
    auto [cmd_tx, cmd_rx] = make_channel<ControllerCommand>();
    // The local cmd_tx goes away when start() returns, which leaves commands_ as the fixture's one
    // sender. EndsWhenEverySenderIsGone relies on this.
    commands_ = cmd_tx;
    ControllerInputs in{events_tx_,
                        config_,
                        "1.0.18",
                        std::move(update_urls),
                        std::move(cmd_rx),
                        settings_,
                        {{"Mirror A", source_a_}, {"Mirror B", source_b_}},
                        preview};
    std::promise<void> done;
    // The future is taken before the promise moves into the thread. It lets a test wait for the
    // controller's end with a time limit, which join() cannot do.
    controller_done_ = done.get_future();
    controller_ = std::thread([in = std::move(in), hooks = hooks_, done = std::move(done)]() mutable {
      run_controller(std::move(in), hooks);
      done.set_value();
    });
  }

  // A real game client in the game folder: a program that writes marker.txt
  // into its working folder each time it starts. Returns what it writes.
  std::string install_game_client() {
    // Call this before start(), since on Windows it also changes the configured program name.
    const auto game_dir = sources_ / "game";
    std::filesystem::create_directories(game_dir);
#ifdef _WIN32
    // The Windows test probe writes its build's name.
    config_.game.game_exe = "client.exe";
    std::filesystem::copy_file(path_from_utf8(std::getenv("LAUNCHER_BINARY_DIR")) / "tests" / "windows_probe_old.exe",
                               game_dir / "client.exe");
    return "old";
#else
    write_file(game_dir / "client", "#!/bin/sh\necho started > marker.txt\n");
    // The file is a shell script, so it needs the execute permission before it can be started as a
    // program.
    std::filesystem::permissions(game_dir / "client", std::filesystem::perms::owner_all);
    // echo adds the newline, and the caller compares the whole content of marker.txt.
    return "started\n";
#endif
  }
  // A failed ASSERT here leaves only this helper. The test goes on and fails again at its next
  // wait.
  void send(ControllerCommand c) { ASSERT_TRUE(commands_.send(std::move(c))); }

  // Waits (up to 20 s) for the next event that `pred` accepts; every event
  // seen on the way is kept in seen_.
  template <class T>
  std::optional<T> wait_event(std::function<bool(const T&)> pred = [](const T&) { return true; }) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Short waits let the loop look at the deadline again even when no event arrives.
      auto e = events_rx_.recv_for(50ms);
      if (!e) continue;
      // Kept before it is tested, so seen() also finds the events passed over and the one
      // returned. They have left the channel, though, so a later wait_event does not see them:
      // waits must follow the order in which events are sent.
      seen_.push_back(*e);
      if (auto* p = std::get_if<T>(&*e); p && pred(*p)) return *p;
    }
    return std::nullopt;
  }
  // The text must match in full; a line that only contains it is passed over.
  bool wait_log_line(const std::string& text) {
    return wait_event<ev::LogLine>([&](const ev::LogLine& l) { return l.text == text; }).has_value();
  }
  // Waits for the stand-in run to announce itself.
  bool wait_run_started() {
    // The text comes from the run_update hook set in SetUp, so this cannot be used in a test that
    // replaces that hook.
    return wait_event<ev::StatusText>([](const auto& s) { return s.text == "run started"; }).has_value();
  }
  // Starts the controller and one update run, once the mirror is chosen.
  bool start_with_a_run() {
    // Returns false instead of asserting, so that the caller can stop its own test with
    // ASSERT_TRUE.
    start();
    if (!wait_event<ev::MirrorSelection>()) return false;
    send(cmd::StartCheck{false});
    return wait_run_started();
  }
  // Waits for the controller task to end (up to `limit`).
  bool wait_controller_end(std::chrono::seconds limit = 15s) {
    // Only looks at the future and may be called repeatedly. The thread still has to be joined,
    // which TearDown does.
    return controller_done_.wait_for(limit) == std::future_status::ready;
  }
  // Polls `pred` for up to 20 s.
  static bool eventually(const std::function<bool()>& pred) {
    // 2000 rounds of 10 ms make the 20 s, not counting the time `pred` itself takes.
    for (int i = 0; i < 2000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    // One more look, for a change that came during the last sleep.
    return pred();
  }
  // Returns a copy, so the caller can read it while a run's thread adds to the original. A
  // reference into the result lasts no longer than the expression that made it.
  std::vector<RunRecord> runs() {
    std::lock_guard lock(mu_);
    return runs_;
  }
  // Everything received since the test began, including events that wait_event has already
  // returned. It takes what is queued now and does not wait, so call it after a wait that proves
  // the wanted events were sent.
  template <class T>
  std::vector<T> seen() {
    while (auto e = events_rx_.try_recv()) seen_.push_back(*e);
    return apptest::of_kind<T>(seen_);
  }

  // Declared first and therefore destroyed last, after the members that refer to files in these
  // folders.
  TempDir appdata_, sources_;
  // Optional, so that SetUp can set the variables once the folders exist and TearDown can restore
  // them at a chosen moment.
  std::optional<test::ScopedEnv> appdata_env_, local_appdata_env_;
  std::string source_a_, source_b_;
  Config config_;
  std::shared_ptr<SharedSettings> settings_;
  ControllerHooks hooks_;
  // Called on the run's own thread. By default a run ends right after announcing itself.
  std::function<void(UpdateRunArgs&)> run_body_ = [](UpdateRunArgs&) {};
  std::function<void(const patcher::PatcherContext&)> startup_body_ = [](const patcher::PatcherContext&) {};
  std::vector<std::string> startup_sources_;  // written by the check's thread, read after it ended
  std::atomic<bool> startup_ended_{false};
  // Set by scripted bodies that outlive a test's own scope.
  std::atomic<bool> flag_a_{false}, flag_b_{false}, run_body_done_{false};
  Gate release_;
  // Guards runs_ alone.
  std::mutex mu_;
  std::vector<RunRecord> runs_;
  std::atomic<int> launches_{0};
  // Must stay ahead of the two references below, which are bound to its halves.
  std::pair<EventSender, EventReceiver> channel_ = make_channel<HostEvent>();
  EventSender& events_tx_ = channel_.first;
  EventReceiver& events_rx_ = channel_.second;
  CommandSender commands_;
  std::thread controller_;
  std::future<void> controller_done_;
  // Used by the test's thread only, so it needs no lock.
  std::vector<HostEvent> seen_;
};

TEST_F(ControllerTest, StartUpPicksTheLocalSourceAndOffersANewerLauncher) {
  // Launcher builds are offered only with a signature of the project's key.
  const test::SigningKey key;
  const std::string document = R"({"version":"1.0.19","url":"","sha256":"ab","changelog":""})";
  // The program asks for the documents of the platform it is built for.
  const auto docs = kOwnUpdateDocuments;
  // Only mirror B holds the version documents while mirror A is the active source, so the offer
  // shows that the version check looks beyond the active source.
  write_file(std::filesystem::path(source_b_) / std::string(docs.version_document), document);
  // The signature covers the exact bytes of `document`, so both files have to be made from the
  // same string.
  write_file(std::filesystem::path(source_b_) / std::string(docs.signature), key.sign_base64(document));
  config_.server.manifest_public_key = key.public_hex;
  start();
  auto selection = wait_event<ev::MirrorSelection>();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->active_url, source_a_);
  EXPECT_EQ(selection->preferred_url, "");
  // seen() does not wait, so this also requires the source and the offer to be sent before the
  // mirror selection.
  auto ready = seen<ev::UpdateSourceReady>();
  ASSERT_EQ(ready.size(), 1u);
  // A local folder is reported with a ping of zero.
  EXPECT_EQ(ready[0].ping_ms, 0u);
  auto offers = seen<ev::SelfUpdateAvailable>();
  ASSERT_EQ(offers.size(), 1u) << "the version check ran before the command loop";
  EXPECT_EQ(offers[0].info.version, "1.0.19");
  // The document leaves "url" empty, so the address is built from the mirror that supplied the
  // document and the platform's program name.
  EXPECT_EQ(offers[0].info.url,
            (std::filesystem::path(source_b_) / std::string(docs.executable)).make_preferred().string());
  EXPECT_TRUE(runs().empty()) << "no check starts on its own";
}

TEST_F(ControllerTest, AListedPreferredMirrorIsUsedWithoutASelection) {
  // Stored with blanks around it and a slash at the end; it has to be reduced to exactly source_b_
  // before it can match the list.
  settings_->set(LauncherSettings{8, true, "en", " " + source_b_ + "/ "});
  int selections = 0;
  // This selection would answer with mirror A, so an active mirror B can only come from the saved
  // preference.
  hooks_.select_source = [&](auto&&...) {
    ++selections;
    return source_a_;
  };
  start();
  auto selection = wait_event<ev::MirrorSelection>();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->active_url, source_b_);
  auto ready = seen<ev::UpdateSourceReady>();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].label, "Mirror B");
  EXPECT_EQ(selections, 0);
}

TEST_F(ControllerTest, TwoQuickChecksStartOneRun) {
  // Holds the first run open, so that the second command arrives while it is still going.
  run_body_ = [this](UpdateRunArgs&) { release_.wait(); };
  test::LogCapture cap(log::kMain);
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::StartCheck{true});
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_log_line("__qvi18n:launcherUpdateRunning"));
  EXPECT_EQ(seen<ev::UpdateRunning>().size(), 1u);
  // The refusal may be logged before the first run's thread has added its record, hence the
  // polling.
  ASSERT_TRUE(eventually([&] { return !runs().empty(); }));
  ASSERT_EQ(runs().size(), 1u);
  // The run keeps the full scan of the first command; the refused second one, with false, does not
  // alter it.
  EXPECT_TRUE(runs()[0].full_scan);
  EXPECT_FALSE(runs()[0].launch_after);
  EXPECT_TRUE(cap.contains("Пользователь запросил проверку файлов (full_scan=true)", spdlog::level::info));
  EXPECT_TRUE(cap.contains("Пользователь запросил проверку файлов (full_scan=false)", spdlog::level::info));

  // Once it has ended, the next check starts a new run.
  release_.open();
  // Waiting for an event would not be enough: until the thread is gone the controller may still
  // count the run as active.
  test::wait_thread_gone(runs()[0].tid);
  send(cmd::StartCheck{false});
  EXPECT_TRUE(eventually([&] { return runs().size() == 2; }));
}

// The page shows a run's outcome before the run has finished its own work
// (cache records, dropped files, the folder lock): Play pressed right then
// waits for that instead of being refused as "already running".
TEST_F(ControllerTest, PlayPressedWhileARunFinishesStartsOnceItHasEnded) {
  run_body_ = [](UpdateRunArgs& a) {
    (void)a.events.send(ev::UpdateCompleted{});
    // Only the first run, started by a check, lingers for 300 ms after reporting completion. That
    // is the gap in which Play is pressed; the run started by Play ends at once.
    if (!a.launch_after) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_event<ev::UpdateCompleted>());
  send(cmd::StartGame{});
  ASSERT_TRUE(eventually([&] { return runs().size() == 2; }));
  EXPECT_FALSE(runs()[0].launch_after);
  EXPECT_TRUE(runs()[1].launch_after);
  for (const auto& line : seen<ev::LogLine>()) EXPECT_NE(line.text, "__qvi18n:launcherUpdateRunning");
}

TEST_F(ControllerTest, PlayRunsACheckFirstAndThenLaunchesAtOnce) {
  settings_->set(LauncherSettings{8, true, "ru", ""});
  const auto game_dir = sources_ / "game";
  install_game_client();
  // The real launch is put back, so that the marker file proves a program was started.
  hooks_.launch_game = default_controller_hooks().launch_game;
  // A successful run started by Play marks the files verified.
  run_body_ = [](UpdateRunArgs& a) {
    // Done only for Play, so the plain check further down leaves the files unverified.
    if (a.launch_after) a.files_verified->store(true);
    (void)a.events.send(ev::UpdateCompleted{});
  };
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::StartGame{});
  ASSERT_TRUE(wait_event<ev::UpdateCompleted>());
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_TRUE(runs()[0].launch_after);
  EXPECT_FALSE(runs()[0].full_scan);
  // The run must be over before the next Play, which otherwise would be waiting for it.
  test::wait_thread_gone(runs()[0].tid);
  EXPECT_FALSE(std::filesystem::exists(game_dir / "marker.txt")) << "the scripted run did not launch";

  send(cmd::StartGame{});
  const std::string skip = i18n::translate("ru", "launcherPlaySkipRecheckLog");
  ASSERT_TRUE(wait_log_line(skip));
  // Guards the wait above: a lookup that gave back its own key would make the comparison
  // meaningless.
  EXPECT_NE(skip, "launcherPlaySkipRecheckLog") << "the text is translated";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(game_dir / "marker.txt"); })) << "the game started";
  // Still one run: the second Play went straight to the launch. The check then makes it two, and
  // the Play after that three.
  EXPECT_EQ(runs().size(), 1u);

  // A check clears the verified mark, so Play checks again afterwards.
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_event<ev::UpdateCompleted>());
  ASSERT_EQ(runs().size(), 2u);
  test::wait_thread_gone(runs()[1].tid);
  send(cmd::StartGame{});
  ASSERT_TRUE(wait_event<ev::UpdateCompleted>());
  ASSERT_EQ(runs().size(), 3u);
  // The first run had set this mark, so finding it false shows that the check in between cleared
  // it.
  EXPECT_FALSE(runs()[2].verified_at_start);
  EXPECT_TRUE(runs()[2].launch_after);
  EXPECT_TRUE(seen<ev::UpdateFailed>().empty());
}

// The real update run against a local release with an empty manifest: Play
// checks, finds the game up to date, starts it, and the next Play starts it at once.
TEST_F(ControllerTest, PlayWithTheRealUpdateRun) {
  // No files are listed, so the real run has nothing to download and can finish from the local
  // folder alone.
  write_file(std::filesystem::path(source_a_) / "game/manifest.json", R"({"version":"7","base_url":"","files":[]})");
  const auto game_dir = sources_ / "game";
  const std::string started = install_game_client();
  const auto real_run = default_controller_hooks().run_update;
  // The real hook is captured by value, so the wrapper does not depend on a local variable of the
  // test.
  hooks_.run_update = [&, real_run](UpdateRunArgs args) {
    {
      std::lock_guard lock(mu_);
      // The two flags and the empty folders are fixed values, as this test does not look at them.
      runs_.push_back(
          {args.full_scan, args.launch_after, args.context->source(), false, false, test::current_thread_id(), "", ""});
    }
    // Called on the same thread, so the recorded thread id is that of the real run.
    real_run(std::move(args));
  };
  hooks_.launch_game = default_controller_hooks().launch_game;
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::StartGame{});
  ASSERT_TRUE(wait_event<ev::UpdateCompleted>());
  // Compares the content, because the shell creates marker.txt before echo has written to it and a
  // check for existence could succeed too early.
  ASSERT_TRUE(eventually([&] { return apptest::read_file(game_dir / "marker.txt") == started; }));
  ASSERT_EQ(runs().size(), 1u);
  test::wait_thread_gone(runs()[0].tid);

  // Removed, so that its return can only come from a second start of the client.
  std::filesystem::remove(game_dir / "marker.txt");
  send(cmd::StartGame{});
  ASSERT_TRUE(wait_log_line(i18n::translate("en", "launcherPlaySkipRecheckLog")));
  EXPECT_TRUE(eventually([&] { return apptest::read_file(game_dir / "marker.txt") == started; }));
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_TRUE(seen<ev::UpdateFailed>().empty());
}

TEST_F(ControllerTest, ManualMirrorIsNormalisedSavedAndUsed) {
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  // The blanks and the final slash must go before the address is compared with the list and saved.
  // `true` asks for an update run with the new mirror.
  send(cmd::SetUpdateServer{"  " + source_b_ + "/ ", true});
  ASSERT_TRUE(wait_log_line("Источник обновлений сохранён (ручной выбор VPS)."));
  auto selection = wait_event<ev::MirrorSelection>();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->active_url, source_b_);
  EXPECT_EQ(selection->preferred_url, source_b_);
  EXPECT_EQ(settings_->get().preferred_update_server_url, source_b_);
  // Saved to disk in normalised form.
  auto saved = load_settings(config_);
  EXPECT_EQ(saved.preferred_update_server_url, source_b_);
  ASSERT_TRUE(wait_run_started());
  EXPECT_EQ(runs().at(0).source, source_b_) << "the rerun uses the chosen mirror";
}

TEST_F(ControllerTest, AChosenGameFolderTakesTheInstalledGameAndTheNextRuns) {
  namespace fs = std::filesystem;
  const fs::path configured = sources_ / "game", chosen = sources_ / "Chosen Games";
  const std::vector<std::string> files = {"bin/client", "data/core.pak"};
  // Each file contains its own relative path, so the checks after the move show that every file
  // arrived in its proper place.
  for (const auto& f : files) write_file(configured / f, f);
  ASSERT_TRUE(patcher::save_installed_release(*patcher::installed_release_path(configured),
                                              patcher::InstalledRelease{files, "", ""}));
  fs::create_directories(chosen);
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());

  // Moved there, then kept: in memory, on disk, and for the next run and the client.
  send(cmd::SetGameFolder{chosen.string(), true});
  ASSERT_TRUE(wait_log_line("Папка игры: " + chosen.string()));
  for (const auto& f : files) {
    EXPECT_EQ(test::slurp(chosen / f), f) << f;
    EXPECT_FALSE(fs::exists(configured / f)) << f;
  }
  EXPECT_EQ(settings_->get().game_folder, chosen.string());
  EXPECT_EQ(load_settings(config_).game_folder, chosen.string());
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_run_started());
  // Both values matter: the first is where the run works, the second is the game folder in the
  // configuration passed to it.
  EXPECT_EQ(runs().at(0).game_dir, chosen.string());
  EXPECT_EQ(runs().at(0).game_path, chosen.string());

  // A move that cannot be made changes nothing and says why.
  write_file(configured / "data/core.pak", "another");
  // An empty path stands for the configured folder, and `true` asks for a move. A different
  // data/core.pak already lies there, so the move is refused and the message has to name that
  // file.
  send(cmd::SetGameFolder{"", true});
  const auto refused = wait_event<ev::ShowMessage>();
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message.find("data/core.pak"), std::string::npos) << refused->message;
  EXPECT_EQ(settings_->get().game_folder, chosen.string());
  EXPECT_EQ(test::slurp(chosen / "data/core.pak"), "data/core.pak");

  // Back to the configured folder without moving: the next update downloads there.
  send(cmd::SetGameFolder{"", false});
  ASSERT_TRUE(wait_log_line("Папка игры: " + configured.string()));
  EXPECT_EQ(settings_->get().game_folder, "");
  // Without a move the old folder keeps its files.
  EXPECT_EQ(test::slurp(chosen / "bin/client"), "bin/client");
  send(cmd::StartCheck{false});
  ASSERT_TRUE(eventually([&] { return runs().size() == 2; }));
  EXPECT_EQ(runs().at(1).game_dir, configured.string());
}

TEST_F(ControllerTest, BlankMirrorMeansAutomaticChoice) {
  // A listed preference is in place at the start, so the counter is still 0 before the command and
  // becomes 1 through the command alone.
  settings_->set(LauncherSettings{8, true, "en", source_b_});
  int selections = 0;
  hooks_.select_source = [&](const Config&, const std::vector<UpdateMirrorEntry>&, const std::string&,
                             const EventSender& events) {
    ++selections;
    (void)events.send(ev::UpdateSourceReady{0, "auto"});
    return source_a_;
  };
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  EXPECT_EQ(selections, 0);
  // Three blanks are trimmed to an empty address, which clears the preference. `false` asks for no
  // run afterwards.
  send(cmd::SetUpdateServer{"   ", false});
  ASSERT_TRUE(wait_log_line("Источник обновлений: автоматический выбор."));
  auto selection = wait_event<ev::MirrorSelection>();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->active_url, source_a_);
  EXPECT_EQ(selection->preferred_url, "");
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(load_settings(config_).preferred_update_server_url, "");
  EXPECT_TRUE(runs().empty()) << "no rerun was asked for";
}

TEST_F(ControllerTest, UnlistedMirrorIsRefusedAndChangesNothing) {
  settings_->set(LauncherSettings{8, true, "en", source_a_});
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::SetUpdateServer{"https://unlisted.example/", true});
  ASSERT_TRUE(wait_log_line("Этот URL недоступен для ручного выбора (нет в списке VPS)."));
  send(cmd::CancelUpdate{});  // a marker: everything before it has been handled
  ASSERT_TRUE(wait_event<ev::StatusText>([](const auto& s) { return s.text == "Отмена обновления..."; }));
  // seen() also returns the start-up selection that wait_event took earlier, so the refused mirror
  // must leave the count at one.
  EXPECT_TRUE(seen<ev::MirrorSelection>().size() == 1u) << "only the start-up selection";
  EXPECT_EQ(settings_->get().preferred_update_server_url, source_a_);
  // The preference above was set in memory only, so this folder would appear only if the
  // controller saved something.
  EXPECT_FALSE(std::filesystem::exists(appdata_ / "OrvaneLauncher")) << "nothing saved";
  EXPECT_TRUE(runs().empty());
}

TEST_F(ControllerTest, CancelWithoutARunLeavesTheFlagForTheNextRun) {
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  send(cmd::CancelUpdate{});
  ASSERT_TRUE(wait_event<ev::StatusText>([](const auto& s) { return s.text == "Отмена обновления..."; }));
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_run_started());
  // With no run to stop, the cancel flag stays set. The next run records it as true and only then
  // clears it.
  EXPECT_TRUE(runs().at(0).cancel_at_start);
}

TEST_F(ControllerTest, ShutdownAbandonsARunThatIgnoresCancellation) {
  run_body_ = [this](UpdateRunArgs&) { release_.wait(); };  // never looks at the cancel flag
  test::LogCapture cap(log::kMain);
  ASSERT_TRUE(start_with_a_run());
  send(cmd::Shutdown{});
  // The 15 s limit is shorter than the 30 s the gate waits, so a controller that waited for the
  // run would fail here.
  ASSERT_TRUE(wait_controller_end(15s)) << "the controller must not wait for the run";
  EXPECT_TRUE(cap.contains("Пользователь завершил работу апдейтера", spdlog::level::info));
  EXPECT_TRUE(cap.contains("Задача обновления не завершилась вовремя, выполняем abort", spdlog::level::warn));
  EXPECT_FALSE(seen<ev::StatusText>().empty());
  EXPECT_EQ(seen<ev::StatusText>().back().text, "Отмена обновления...");
}

TEST_F(ControllerTest, ShutdownWaitsForARunThatStopsOnCancel) {
  // The run_update hook clears the cancel flag before it announces the run. The shutdown is sent
  // after that announcement, so its cancellation cannot be wiped out and the loop ends.
  run_body_ = [](UpdateRunArgs& a) {
    while (!a.context->cancel->load()) std::this_thread::sleep_for(5ms);
    (void)a.events.send(ev::UpdateCancelled{});
  };
  test::LogCapture cap(log::kMain);
  ASSERT_TRUE(start_with_a_run());
  send(cmd::Shutdown{});
  ASSERT_TRUE(wait_controller_end());
  // The controller has already ended here, so the event must come from a run that was given time
  // to stop.
  EXPECT_TRUE(wait_event<ev::UpdateCancelled>()) << "the run ended before the controller";
  EXPECT_FALSE(cap.contains("Задача обновления не завершилась вовремя", spdlog::level::warn));
}

TEST_F(ControllerTest, EndsWhenEverySenderIsGone) {
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  // Replacing the last sender closes the command channel. TearDown then finds the controller
  // finished and sends nothing.
  commands_ = CommandSender{};
  EXPECT_TRUE(wait_controller_end());
}

TEST_F(ControllerTest, PreviewAnswersEveryCommandWithoutDiskOrNetwork) {
  // These hooks would reach the network, the disk or another program, so each is replaced by one
  // that fails the test when called.
  hooks_.version_check = [](auto&&...) { ADD_FAILURE() << "version check in preview"; };
  hooks_.select_source = [](auto&&...) {
    ADD_FAILURE() << "source selection in preview";
    return std::string();
  };
  hooks_.save_settings = [](LauncherSettings) -> std::expected<LauncherSettings, std::string> {
    ADD_FAILURE() << "settings written in preview";
    return std::unexpected(std::string("no"));
  };
  hooks_.run_update = [](UpdateRunArgs) { ADD_FAILURE() << "update run in preview"; };
  hooks_.launch_game = [](auto&&...) { ADD_FAILURE() << "game launch in preview"; };
  test::LogCapture cap(log::kMain);
  start(/*preview=*/true, {"https://cdn.example/a"});
  // Sent without waiting for a mirror selection, because preview does not report one. The commands
  // queue up and are answered in order.
  send(cmd::StartGame{});
  send(cmd::StartCheck{true});
  send(cmd::SetUpdateServer{"https://cdn.example/a", true});
  send(cmd::CancelUpdate{});
  send(cmd::Shutdown{});
  ASSERT_TRUE(wait_controller_end());
  const std::vector<std::string> expected{
      "Режим предпросмотра — без сети и загрузок. «Полная проверка» и «Играть» отключены.",
      "Предпросмотр: запуск клиента отключён.",
      "Предпросмотр: «Полная проверка» недоступна.",
      "Предпросмотр: смена сервера обновлений недоступна.",
  };
  std::vector<std::string> lines;
  for (const auto& l : seen<ev::LogLine>()) lines.push_back(l.text);
  // Comparing the whole list also proves that nothing extra was logged: one line for entering
  // preview and one each for the game, the check and the mirror, but none for cancel or shutdown.
  EXPECT_EQ(lines, expected);
  auto status = seen<ev::StatusText>();
  ASSERT_EQ(status.size(), 1u) << "CancelUpdate is not answered in preview";
  EXPECT_EQ(status[0].text, "Предпросмотр: только интерфейс");
  EXPECT_TRUE(seen<ev::MirrorSelection>().empty());
  EXPECT_TRUE(cap.contains("Выход из предпросмотра", spdlog::level::info));
  // SetUp only creates this folder, so any file in it would have been written by the controller.
  EXPECT_TRUE(std::filesystem::is_empty(appdata_.path()));
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

TEST_F(ControllerTest, CheckOnStartChecksOnceWithTheChosenSource) {
  config_.game.check_on_start = true;
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  // Also makes the next line valid: startup_sources_ may be read only once the check's thread has
  // finished writing it.
  ASSERT_TRUE(eventually([&] { return startup_ended_.load(); }));
  // A single entry shows both that the check ran once and which source it was given.
  EXPECT_EQ(startup_sources_, std::vector<std::string>{source_a_});
  EXPECT_TRUE(runs().empty()) << "the start-up check is no update run";
}

TEST_F(ControllerTest, WithoutCheckOnStartNothingIsChecked) {
  config_.game.check_on_start = false;
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  // The run serves as a marker. A start-up check has to end before a run begins, so its source
  // would be recorded by now.
  send(cmd::StartCheck{false});
  ASSERT_TRUE(wait_run_started());
  EXPECT_TRUE(startup_sources_.empty());
}

// A run never overlaps the start-up check: a command that starts one stops
// the check first (through the check's own cancel flag) and waits for it.
TEST_F(ControllerTest, ARunStopsTheStartUpCheckFirst) {
  config_.game.check_on_start = true;
  // flag_a_: the check is running; flag_b_: the run found it ended.
  startup_body_ = [this](const patcher::PatcherContext& ctx) {
    flag_a_ = true;
    // Waits to be cancelled, but for no more than about 10 s (2000 times 5 ms), so a missing
    // cancellation cannot hang the test.
    for (int i = 0; i < 2000 && !ctx.cancelled(); ++i) std::this_thread::sleep_for(5ms);
  };
  std::atomic<bool>& ran = run_body_done_;
  run_body_ = [this, &ran](UpdateRunArgs&) {
    // Taken as the run begins, so it shows whether the check had ended by then and not merely at
    // some later time.
    flag_b_ = startup_ended_.load();
    // Set after flag_b_, so a test that sees it true reads the final value of flag_b_.
    ran = true;
  };
  start();
  ASSERT_TRUE(wait_event<ev::MirrorSelection>());
  ASSERT_TRUE(eventually([&] { return flag_a_.load(); }));
  send(cmd::StartGame{});
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  ASSERT_FALSE(runs().empty());
  EXPECT_TRUE(flag_b_.load());
  EXPECT_FALSE(runs()[0].cancel_at_start) << "the run's own cancel flag is untouched";
}

}  // namespace
}  // namespace launcher
