// Starting the game client: paths, a real start in the game folder, and each
// failure as one `UpdateFailed` event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/game_launch.h"
#include "core/messages.h"
#include "support/patcher_fixtures.h"
#include "support/temp_dir.h"

namespace launcher::app {
namespace {

using namespace std::chrono_literals;
using test::ScopedCwd;
using test::TempDir;
namespace fs = std::filesystem;

using patcher::test::read_file;
using patcher::test::write_file;

// Takes what is already queued and does not wait. That fits events sent before launch_game_client
// returns; tests with a real process use recv_for instead, because the end of the client arrives
// later.
std::vector<HostEvent> drain(EventReceiver& rx) {
  std::vector<HostEvent> out;
  while (auto e = rx.try_recv()) out.push_back(std::move(*e));
  return out;
}

// Waits (up to 10 s) for a file the started client writes.
bool wait_for_file(const fs::path& p) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Existence alone is not enough: the shell's redirection creates the file empty before the
    // command writes its line.
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A path as the system writes it: "\\" between components on Windows.
std::string native(std::string path) {
#ifdef _WIN32
  std::ranges::replace(path, '/', '\\');
#endif
  return path;
}

// A client that writes the folder it runs in to "started.txt": a shell script
// on Linux, a command script on Windows (which writes the line with CR LF).
#ifdef _WIN32
constexpr const char* kClientName = "client.cmd";
// The leading "@" stops the command from being echoed, and "cd" without an argument prints the
// current folder.
constexpr const char* kClientText = "@cd>started.txt\r\n";
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kClientName = "client.sh";
constexpr const char* kClientText = "#!/bin/sh\npwd > started.txt\n";
constexpr const char* kLineEnd = "\n";
#endif

// A configuration whose client is a file "game/client" under `tmp` (never run).
GameConfig client_in(const TempDir& tmp) {
  // The file has to exist even though a fake starter is used, because a missing client is reported
  // before any starter is called.
  write_file(tmp.path() / "game/client", "#!/bin/sh\n");
  GameConfig g;
  g.game_path = (tmp.path() / "game").string();
  g.game_exe = "client";
  return g;
}

TEST(GameLaunch, PathsAreTrimmedAndJoined) {
  struct Case {
    std::string game_path, game_exe, dir, client;
  };
  // Blanks are cut at the ends only, so "Game Client" keeps its inner one. A relative program is
  // joined to the folder: "  /opt/game \t" with " bin/run  " gives /opt/game/bin/run. An absolute
  // program replaces the folder in the client path but leaves game_dir as it was.
  const Case cases[] = {
      {".", "system/qv.exe", ".", "./system/qv.exe"},
      {"  /opt/game \t", " bin/run  ", "/opt/game", "/opt/game/bin/run"},
      {"/opt/game", "/usr/games/client", "/opt/game", "/usr/games/client"},
      {"game dir", "Game Client", "game dir", "game dir/Game Client"},
  };
  for (const auto& c : cases) {
    GameConfig g;
    g.game_path = c.game_path;
    g.game_exe = c.game_exe;
    auto p = game_launch_paths(g);
    EXPECT_EQ(p.game_dir.string(), native(c.dir));
    EXPECT_EQ(p.client.string(), native(c.client));
  }
}

TEST(GameLaunch, MakesAClientExecutableForItsReaders) {
  TempDir tmp;
  using fs::perms;
  struct Case {
    perms before;
    perms after;
    bool changed;
  };
  // Whoever may read the file gets the execute bit, provided no execute bit is set yet. In 0640
  // the owner and the group can read, so it becomes 0750 and others still get nothing. 0744 stays,
  // although group and others can read it, because the owner's execute bit is already there. 0000
  // has no readers, so there is nothing to add.
  const Case cases[] = {
      {perms(0644), perms(0755), true},  {perms(0600), perms(0700), true},  {perms(0640), perms(0750), true},
      {perms(0744), perms(0744), false}, {perms(0000), perms(0000), false}, {perms(0711), perms(0711), false},
  };
  for (const auto& c : cases) {
    const fs::path f = tmp.path() / "client";
    write_file(f, "#!/bin/sh\n");
    // The mode is replaced, not added to, so the result does not depend on the umask under which
    // the file was created.
    fs::permissions(f, c.before, fs::perm_options::replace);
#ifdef _WIN32
    // Windows has no execute bits: the file is left as it is.
    const perms before = fs::status(f).permissions();
    EXPECT_FALSE(make_executable_for_readers(f)) << std::oct << static_cast<int>(c.before);
    EXPECT_EQ(fs::status(f).permissions(), before) << std::oct << static_cast<int>(c.before);
    // Modes without a write bit make the file read-only on Windows; write access is given back
    // before the file is removed.
    fs::permissions(f, perms::owner_write, fs::perm_options::add);
#else
    // The return value tells whether the mode was changed, not whether the file can be executed:
    // 0744 and 0711 give false.
    EXPECT_EQ(make_executable_for_readers(f), c.changed) << std::oct << static_cast<int>(c.before);
    EXPECT_EQ(fs::status(f).permissions() & perms::mask, c.after) << std::oct << static_cast<int>(c.before);
#endif
    fs::remove(f);
  }
  fs::create_directory(tmp.path() / "dir");
  // Neither a directory nor a missing path is an error here: both simply answer that nothing was
  // changed.
  EXPECT_FALSE(make_executable_for_readers(tmp.path() / "dir"));
  EXPECT_FALSE(make_executable_for_readers(tmp.path() / "missing"));
}

TEST(GameLaunch, MissingClientIsReportedWithoutStarting) {
  auto [tx, rx] = make_channel<HostEvent>();
  GameConfig g;
  g.game_path = " /nonexistent/game ";
  g.game_exe = "system/qv.exe";
  // The starter below would succeed if it were called, so a count of zero shows that the check for
  // the file comes before the start.
  int starts = 0;
  launch_game_client(g, tx, std::make_shared<GameSession>(),
                     [&](const fs::path&, const std::vector<std::string>&, const fs::path&,
                         std::function<void()>) -> std::expected<platform::ProcessId, std::string> {
                       ++starts;
                       return 1;
                     });
  EXPECT_EQ(starts, 0);
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  auto* failed = std::get_if<ev::UpdateFailed>(&events[0]);
  ASSERT_NE(failed, nullptr);
  // The message names the joined path after trimming; the blanks around the folder are gone.
  EXPECT_EQ(failed->error, "Файл игры не найден: " + native("/nonexistent/game/system/qv.exe"));
}

TEST(GameLaunch, RefusedStartIsOneFailureWithTheReasonAndThePath) {
  TempDir tmp;
  GameConfig g = client_in(tmp);
  auto [tx, rx] = make_channel<HostEvent>();
  auto session = std::make_shared<GameSession>();
  // The client file exists here, so the launch gets as far as the starter, and the starter's error
  // text becomes part of the event.
  launch_game_client(g, tx, session,
                     [](const fs::path&, const std::vector<std::string>&, const fs::path&,
                        std::function<void()>) -> std::expected<platform::ProcessId, std::string> {
                       return std::unexpected(std::string("Permission denied"));
                     });
  EXPECT_FALSE(session->running()) << "a refused start leaves the way free for the next";
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  auto* failed = std::get_if<ev::UpdateFailed>(&events[0]);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error,
            "Не удалось запустить клиент: Permission denied\n" + (tmp.path() / "game" / "client").string());
}

TEST(GameLaunch, StartsTheClientInTheGameFolder) {
  TempDir tmp;
  const fs::path game = tmp.path() / "game dir";
  // A release carries no mode bits: the client arrives without execute permission.
  const fs::path client = game / "system" / kClientName;
  write_file(client, kClientText);
  // Mode 0644 forces the launch to add the execute bits itself; the last check of this test looks
  // for the result, 0755.
  fs::permissions(client, fs::perms(0644), fs::perm_options::replace);
  const std::string exe = std::string("system/") + kClientName;

  struct Case {
    std::string name, game_path, game_exe;
    bool from_game_dir;  // the launcher's own working directory is the game folder
  };
  const Case cases[] = {
      {"absolute folder with blanks around", "  " + game.string() + " ", " " + exe + " ", false},
      {"relative folder", ".", exe, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would find the file of the first, and the wait would succeed
    // before its own client had written anything.
    fs::remove(game / "started.txt");
    // Filled only for the "." case, which needs the game folder as working directory. It is
    // declared inside the loop, so it ends with its case.
    std::optional<ScopedCwd> cwd;
    if (c.from_game_dir) cwd.emplace(game);
    auto [tx, rx] = make_channel<HostEvent>();
    GameConfig g;
    g.game_path = c.game_path;
    g.game_exe = c.game_exe;
    // The real starter runs the script, so the events come from an actual process and its exit.
    launch_game_client(g, tx, std::make_shared<GameSession>(), system_process_starter());
    ASSERT_TRUE(wait_for_file(game / "started.txt"));
    // The window hears of the start, then (the script ends at once) of the end.
    std::vector<bool> running;
    // Waits for each event instead of draining, since the exit may be noticed some time after the
    // file appears. The order is checked too: first true, then false.
    for (int i = 0; i < 2; ++i) {
      auto e = rx.recv_for(10s);
      ASSERT_TRUE(e);
      ASSERT_TRUE(std::holds_alternative<ev::GameRunning>(*e));
      running.push_back(std::get<ev::GameRunning>(*e).running);
    }
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // The temporary folder may be reached through symbolic links, so the expected text uses the
    // resolved path. It also gives both cases the same absolute answer, although one was started
    // with ".".
    EXPECT_EQ(read_file(game / "started.txt"), fs::canonical(game).string() + kLineEnd);
  }
#ifndef _WIN32
  EXPECT_EQ(fs::status(client).permissions() & fs::perms::mask, fs::perms(0755));
#endif
}

// A client that runs until "release.txt" appears in its folder, then writes
// "ended.txt" and exits: the window hears of the end only then.
TEST(GameLaunch, TheEndOfAClientThatRunsIsSeenWhenItExits) {
  TempDir tmp;
  const fs::path game = tmp.path() / "game";
#ifdef _WIN32
  const char* name = "waits.cmd";
  // The script uses bare file names, so it sees release.txt only if it was started in the game
  // folder.
  write_file(game / name, "@echo off\r\n:wait\r\nif not exist release.txt goto wait\r\necho done>ended.txt\r\n");
#else
  const char* name = "waits.sh";
  write_file(game / name, "#!/bin/sh\nwhile [ ! -e release.txt ]; do sleep 0.05; done\necho done > ended.txt\n");
#endif
  auto [tx, rx] = make_channel<HostEvent>();
  GameConfig g;
  g.game_path = game.string();
  g.game_exe = name;
  auto session = std::make_shared<GameSession>();
  launch_game_client(g, tx, session, system_process_starter());
  auto started = rx.recv_for(20s);
  ASSERT_TRUE(started && std::holds_alternative<ev::GameRunning>(*started));
  EXPECT_TRUE(std::get<ev::GameRunning>(*started).running);
  // Running: no end is reported, and the session refuses a second client.
  EXPECT_FALSE(rx.recv_for(1500ms));
  // The silence just before this line counts only together with the running session: a lost end
  // event would look the same from the channel alone.
  EXPECT_TRUE(session->running());
  write_file(game / "release.txt", "go");
  auto ended = rx.recv_for(20s);
  ASSERT_TRUE(ended && std::holds_alternative<ev::GameRunning>(*ended));
  EXPECT_FALSE(std::get<ev::GameRunning>(*ended).running);
  // The script writes ended.txt before it exits, so the file must already be there when the end is
  // reported.
  EXPECT_TRUE(fs::exists(game / "ended.txt")) << "the end was reported before the client had finished";
  EXPECT_FALSE(session->running());
}

TEST(GameLaunch, AFolderInPlaceOfTheClientCannotBeStarted) {
  TempDir tmp;
  // The folder exists under the client's name, so this is not the "file not found" case: the
  // failure has to come from the attempt to start it.
  fs::create_directories(tmp.path() / "game/client");
  auto [tx, rx] = make_channel<HostEvent>();
  GameConfig g;
  g.game_path = (tmp.path() / "game").string();
  g.game_exe = "client";
  launch_game_client(g, tx, std::make_shared<GameSession>(), system_process_starter());
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  auto* failed = std::get_if<ev::UpdateFailed>(&events[0]);
  ASSERT_NE(failed, nullptr);
  // The reason in the middle is worded by the system, so only the fixed beginning and the path on
  // the last line are compared.
  EXPECT_TRUE(failed->error.starts_with("Не удалось запустить клиент: ")) << failed->error;
  EXPECT_TRUE(failed->error.ends_with("\n" + (tmp.path() / "game" / "client").string())) << failed->error;
}

// A starter that records each start and keeps its exit callback, so a test
// decides when "the client" ends.
struct FakeStarter {
  struct Start {
    fs::path program;
    std::vector<std::string> args;
    std::function<void()> on_exit;
  };
  std::vector<Start> starts;
  ProcessStarter starter() {
    // The returned function holds a pointer to this object, so the FakeStarter must outlive each
    // use of it. The third argument, the working folder, is not recorded.
    return [this](const fs::path& program, const std::vector<std::string>& args, const fs::path&,
                  std::function<void()> on_exit) -> std::expected<platform::ProcessId, std::string> {
      starts.push_back({program, args, std::move(on_exit)});
      // The size is read after the new entry was added, so the first start returns 101 and the
      // second 102.
      return 100 + static_cast<platform::ProcessId>(starts.size());
    };
  }
};

TEST(GameLaunch, OneClientAtATimeUntilItEnds) {
  TempDir tmp;
  GameConfig g = client_in(tmp);
  auto [tx, rx] = make_channel<HostEvent>();
  // One session is shared by all launches of this test; it carries the "already running" state
  // from one call to the next. A new session per call would let the second client start.
  auto session = std::make_shared<GameSession>();
  FakeStarter fake;

  launch_game_client(g, tx, session, fake.starter());
  ASSERT_EQ(fake.starts.size(), 1u);
  EXPECT_TRUE(session->running());
  // The fake starter does not end the client, so the only event so far is the start.
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::get<ev::GameRunning>(events[0]).running);

  // While it runs, a second start starts nothing and says so in the log.
  launch_game_client(g, tx, session, fake.starter());
  // The count is still 1: the session stopped the launch before the starter was called.
  EXPECT_EQ(fake.starts.size(), 1u);
  events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::LogLine>(events[0]).text, "__qvi18n:launcherGameAlreadyRunning");

  // The client ends: the window hears it, and the next press starts a client again.
  fake.starts[0].on_exit();
  // The callback does its work before it returns: the session is free and the event is queued at
  // once, so no waiting is needed.
  EXPECT_FALSE(session->running());
  events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(std::get<ev::GameRunning>(events[0]).running);
  launch_game_client(g, tx, session, fake.starter());
  EXPECT_EQ(fake.starts.size(), 2u);
}

TEST(GameLaunch, ProjectArgumentsThenThePlayersReachTheClient) {
  TempDir tmp;
  GameConfig g = client_in(tmp);
  struct Case {
    std::vector<std::string> project, player, want;
  };
  // The project's arguments come first and the player's after them. Each entry stays one argument:
  // "a b" is not split at its blank.
  const Case cases[] = {
      {{}, {}, {}},
      {{"-windowed", "--realm=Velmora Nord"}, {}, {"-windowed", "--realm=Velmora Nord"}},
      {{}, {"-fps", "144"}, {"-fps", "144"}},
      {{"-windowed"}, {"-fps", "a b"}, {"-windowed", "-fps", "a b"}},
  };
  for (const auto& c : cases) {
    // Both lists are overwritten for each case, so nothing carries over in the shared
    // configuration.
    g.game_args = c.project;
    g.player_args = c.player;
    EXPECT_EQ(game_launch_arguments(g), c.want);
    auto [tx, rx] = make_channel<HostEvent>();
    FakeStarter fake;
    launch_game_client(g, tx, std::make_shared<GameSession>(), fake.starter());
    ASSERT_EQ(fake.starts.size(), 1u);
    // The list is checked twice: as computed by game_launch_arguments, and here as the starter
    // received it.
    EXPECT_EQ(fake.starts[0].args, c.want);
  }
}

#ifndef _WIN32
// The real client gets the arguments one by one, blanks and quotes intact.
TEST(GameLaunch, ArgumentsArriveWhole) {
  TempDir tmp;
  const fs::path client = tmp.path() / "game" / "client.sh";
  // The quoted "$@" keeps each argument separate, and the brackets make an empty one visible as
  // "[]".
  write_file(client, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n");
  fs::permissions(client, fs::perms(0755), fs::perm_options::replace);
  GameConfig g;
  g.game_path = (tmp.path() / "game").string();
  g.game_exe = "client.sh";
  g.game_args = {"--realm=Velmora Nord", ""};
  g.player_args = {"-fps", "it's \"fine\""};
  auto [tx, rx] = make_channel<HostEvent>();
  launch_game_client(g, tx, std::make_shared<GameSession>(), system_process_starter());
  // The second event is the end of the client, so args.txt is complete when it is read below.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(rx.recv_for(10s));  // started, ended
  EXPECT_EQ(read_file(tmp.path() / "game" / "args.txt"), "[--realm=Velmora Nord]\n[]\n[-fps]\n[it's \"fine\"]\n");
}
#endif

}  // namespace
}  // namespace launcher::app
