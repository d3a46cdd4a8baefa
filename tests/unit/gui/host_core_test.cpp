/*
 * Runs the window's core logic without a window: a fake backend records what the core asks for,
 * and a harness supplies channels, settings, folders and a hand-moved clock. Page messages and
 * load signals enter the core, which posts commands for the window loop. deliver() then hands
 * those commands back to the core, as the loop would. Events wait in a channel until a tick or a
 * page boot drains them into scripts. The tests cover placement, booting, navigation limits,
 * closing, web process failures and preview reloading.
 */
#include "gui/host_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "core/i18n.h"
#include "core/log.h"
#include "core/messages.h"
#include "gui/completion_notice.h"
#include "gui/page_files.h"
#include "gui/page_patch.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace launcher::gui {
namespace {

using namespace std::chrono_literals;
using test::slurp;

// A window and web view that only record what the core asks of them.
class FakeBackend final : public WindowBackend {
 public:
  // What the window looks like to the core.
  std::vector<ScreenRect> screens{{0, 0, 3200, 2000}};
  std::optional<ScreenRect> nearest = ScreenRect{0, 0, 3200, 2000};
  WindowSize outer{1800, 1200};
  // Empty until the core places the window or a test sets it.
  std::optional<ScreenPoint> pos;
  bool button_held = true;

  // What the core did, in order.
  std::vector<std::string> calls;
  // Full script texts, while the call list holds just a label for each; tests use the labels for
  // order and these for content.
  std::vector<std::string> scripts;
  std::vector<std::string> navigations;
  std::vector<ScreenPoint> moves;

  // Requests and the preview watcher can post from other threads, so this queue has a lock. The
  // command is merely stored here and acts once it is delivered.
  void post(WindowCommand command) override {
    std::lock_guard lock(mu_);
    posted_.push_back(command);
  }
  void evaluate(const std::string& script) override {
    // Boots get a label of their own, so they can be counted apart from patches.
    calls.push_back(script.starts_with("window.LauncherUI.boot(") ? "boot" : "evaluate");
    scripts.push_back(script);
  }
  void navigate(const std::string& address) override {
    calls.push_back("navigate");
    navigations.push_back(address);
  }
  void show() override { calls.push_back("show"); }
  void minimize() override { calls.push_back("minimize"); }
  void present() override { calls.push_back("present"); }
  bool pointer_button_held() override { return button_held; }
  void start_drag() override { calls.push_back("start_drag"); }
  std::optional<ScreenPoint> position() override { return pos; }
  void move_to(ScreenPoint p) override {
    calls.push_back("move_to");
    moves.push_back(p);
    // Later position queries return the place the core chose, so an unmoved window is not mistaken
    // for one the player dragged.
    pos = p;
  }
  WindowSize outer_size() override { return outer; }
  std::vector<ScreenRect> monitors() override { return screens; }
  std::optional<ScreenRect> nearest_monitor() override { return nearest; }
  void quit() override { calls.push_back("quit"); }
  std::optional<std::string> choose_folder(const std::string& initial) override {
    calls.push_back("choose_folder " + initial);
    return picked;
  }
  std::optional<std::string> picked;
  bool attended() override { return in_front; }
  // Title and body go into one string, which lets a test match the whole notice with count().
  void notify(const std::string& title, const std::string& body) override {
    calls.push_back("notify " + title + " | " + body);
  }
  bool in_front = true;

  // Copies and clears under the lock, then releases it.
  std::vector<WindowCommand> take_posted() {
    std::lock_guard lock(mu_);
    std::vector<WindowCommand> out(posted_.begin(), posted_.end());
    posted_.clear();
    return out;
  }
  // Delivers what was posted, as the window thread's loop does.
  std::vector<WindowCommand> deliver(HostCore& core) {
    // The commands are handled after the lock is released. Handling may post again, which would
    // block on the same mutex; such a command waits for the next delivery.
    auto commands = take_posted();
    for (auto c : commands) core.handle(c);
    return commands;
  }
  std::size_t count(std::string_view call) const { return static_cast<std::size_t>(std::ranges::count(calls, call)); }
  // Looks at patches alone, so text that reached the page inside the boot data does not count.
  std::size_t patches_containing(std::string_view part) const {
    return static_cast<std::size_t>(std::ranges::count_if(scripts, [&](const std::string& s) {
      return s.starts_with("window.LauncherUI.applyPatch(") && s.find(part) != std::string::npos;
    }));
  }

 private:
  std::mutex mu_;
  std::deque<WindowCommand> posted_;
};

// The core over a fake backend, with the per-user folder and the working
// directory (crash files) in a folder of the test's own.
struct Harness {
  // The member order matters. The environment and working directory are derived from this folder,
  // so it must exist before them and outlive them. The core comes last and is destroyed first,
  // while the backend it refers to is still there.
  test::TempDir dir;
  test::ScopedEnv appdata{"APPDATA", (dir.path() / "roaming").string()};
  test::ScopedEnv local{"LOCALAPPDATA", (dir.path() / "local").string()};
  test::ScopedCwd cwd{dir.path()};
  FakeBackend backend;
  EventSender events;
  std::optional<CommandReceiver> commands;
  // Moves just when a test changes it, so minute-long intervals take no real time.
  std::chrono::steady_clock::time_point clock{};
  int boots_completed = 0;
  std::shared_ptr<WindowRequests> requests = std::make_shared<WindowRequests>();
  std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>();
  std::unique_ptr<HostCore> core;

  explicit Harness(HostCoreOptions options = {}, std::optional<std::filesystem::path> preview = std::nullopt) {
    auto [event_tx, event_rx] = make_channel<HostEvent>();
    auto [command_tx, command_rx] = make_channel<ControllerCommand>();
    // The harness keeps its own sender to play the controller's part, and the receiving end goes
    // to the core.
    events = event_tx;
    // The receiver has no value until the channel exists, hence the optional that is filled here.
    commands.emplace(std::move(command_rx));
    WindowInputs in;
    in.settings = settings;
    in.events = std::move(event_rx);
    in.event_sender = event_tx;
    in.commands = command_tx;
    in.boot.bundle.project_name = "Test Realm";
    // Counts the completions, which lets tests tell a first boot from a repeated one that reuses
    // the data.
    in.complete_boot = [this](BootInputs&) { ++boots_completed; };
    in.preview_page = std::move(preview);
    in.requests = requests;
    // This lambda and the one above capture the harness by address, so it must stay where it was
    // built as long as the core lives.
    options.now = [this] { return clock; };
    core = std::make_unique<HostCore>(std::move(in), backend, std::move(options));
  }

  std::filesystem::path state_file() const {
    return dir.path() / "roaming" / "OrvaneLauncher" / "launcher_window_state.toml";
  }
  // Started, first load finished and PageLoaded handled: the page is booted.
  void boot() {
    // The order is that of a real start: navigate, load, then the posted command that boots the
    // page and shows the window.
    core->start();
    core->on_load_finished();
    backend.deliver(*core);
  }
  void status(std::string text) { (void)events.send(ev::StatusText{std::move(text)}); }
  // Takes the commands out of the channel, so a later call returns just the newer ones.
  std::vector<ControllerCommand> sent() {
    std::vector<ControllerCommand> out;
    while (auto c = commands->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Speaks as the page itself, from its exact address in the top frame, which is the combination
  // the core listens to.
  void message(std::string_view text) { core->on_page_message(text, std::string(kGtkPageAddress), true); }
};

HostCoreOptions served_from(std::string_view page_address) {
  HostCoreOptions o;
  o.page_address = std::string(page_address);
  return o;
}

bool is_shutdown(const ControllerCommand& c) { return std::holds_alternative<cmd::Shutdown>(c); }

// The centre is ((3200 - 1800) / 2, (2000 - 1200) / 2) = (700, 400). A saved place counts if more
// than 80 pixels of the screen remain beyond its left edge: 3200 - 3119 = 81 is kept, and 3200 -
// 3120 = 80 is centred. A file with just one coordinate is treated like no file.
TEST(HostCore, PlacesTheWindowInScreenPixelsAndLoadsThePage) {
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    ScreenPoint want;
  };
  // A 1800 x 1200 window (a 900 x 600 page at twice the scale) on a 3200 x 2000 screen.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {700, 400}},
      {"saved on the screen", "x = 2000\ny = 1500\n", {2000, 1500}},
      {"80 pixels left on the screen", "x = 3120\ny = 100\n", {700, 400}},
      {"81 pixels left on the screen", "x = 3119\ny = 100\n", {3119, 100}},
      {"only x", "x = 10\n", {700, 400}},
  };
  for (const auto& c : cases) {
    Harness h;
    if (c.saved) {
      std::filesystem::create_directories(h.state_file().parent_path());
      // Written before start(), which is when the saved position is read.
      ASSERT_TRUE(platform::write_file_atomic(h.state_file(), *c.saved));
    }
    h.core->start();
    EXPECT_EQ(h.backend.moves, std::vector<ScreenPoint>{c.want}) << c.name;
    EXPECT_EQ(h.backend.navigations, std::vector<std::string>{std::string(kGtkPageAddress)}) << c.name;
    // The window stays hidden until the page has booted, so the player does not see an empty page.
    EXPECT_EQ(h.backend.count("show"), 0u) << c.name;
  }
}

TEST(HostCore, CentresOnTheNearestMonitorWhenTheSavedOneIsGone) {
  Harness h;
  h.backend.screens = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  h.backend.nearest = ScreenRect{1920, 0, 2560, 1440};
  h.backend.outer = {1000, 700};
  std::filesystem::create_directories(h.state_file().parent_path());
  // At x = -3000 a window 1000 wide ends at -2000, left of both screens, so the saved place is
  // given up.
  ASSERT_TRUE(platform::write_file_atomic(h.state_file(), "x = -3000\ny = 200\n"));
  h.core->start();
  // Centred on the second monitor: (2560 - 1000) / 2 = 780 from its left edge at 1920, and (1440 -
  // 700) / 2 = 370 from the top.
  EXPECT_EQ(h.backend.moves, std::vector<ScreenPoint>{ScreenPoint({1920 + 780, 370})});
}

TEST(HostCore, TheFirstLoadBootsThePageWithTheEarlyEventsThenShowsTheWindow) {
  Harness h;
  h.core->start();
  h.status("early one");
  h.status("early two");
  h.core->handle(WindowCommand::Tick);  // not ready yet: nothing is drained
  EXPECT_EQ(h.backend.scripts.size(), 0u);
  h.core->on_load_finished();
  // The load signal just posts a command. The boot and the show follow when the loop handles it.
  EXPECT_EQ(h.backend.take_posted(), std::vector<WindowCommand>{WindowCommand::PageLoaded});
  h.core->handle(WindowCommand::PageLoaded);
  EXPECT_EQ(h.boots_completed, 1);
  // The events that waited are drained right after the boot, the later
  // status superseding the earlier one.
  ASSERT_EQ(h.backend.scripts.size(), 2u);
  EXPECT_TRUE(h.backend.scripts[0].starts_with("window.LauncherUI.boot({"));
  EXPECT_NE(h.backend.scripts[0].find("\"projectTitle\":\"Test Realm\""), std::string::npos);
  EXPECT_EQ(h.backend.scripts[1].find("early one"), std::string::npos);
  EXPECT_NE(h.backend.scripts[1].find("early two"), std::string::npos);
  // Showing comes after the boot and the first patch, so the window appears with its content in
  // place.
  EXPECT_EQ(h.backend.calls.back(), "show");
  // Later loads post nothing and boot nothing by themselves.
  h.core->on_load_finished();
  EXPECT_TRUE(h.backend.take_posted().empty());
  EXPECT_EQ(h.backend.count("boot"), 1u);
}

TEST(HostCore, EachTickDrainsEveryWaitingEventAndSavesTheMovedPositionEvery14th) {
  Harness h;
  h.boot();
  for (int i = 0; i < 100; ++i) h.status("s" + std::to_string(i));
  const auto before = h.backend.scripts.size();
  h.core->handle(WindowCommand::Tick);
  // One tick takes all hundred; the page is sent only the latest status.
  ASSERT_EQ(h.backend.scripts.size() - before, 1u);
  EXPECT_NE(h.backend.scripts.back().find("s99"), std::string::npos);
  // With nothing waiting, a tick sends no empty patch.
  h.core->handle(WindowCommand::Tick);
  EXPECT_EQ(h.backend.scripts.size() - before, 1u);

  // Placed at the centre and not moved since: the file is not written.
  for (int i = 2; i < 14; ++i) h.core->handle(WindowCommand::Tick);
  EXPECT_FALSE(std::filesystem::exists(h.state_file()));
  h.backend.pos = ScreenPoint{1234, 567};
  // Thirteen ticks of the next round pass without writing, and the fourteenth below saves the
  // position. A change of position therefore does not reach the disk at once.
  for (int i = 0; i < 13; ++i) h.core->handle(WindowCommand::Tick);
  EXPECT_FALSE(std::filesystem::exists(h.state_file()));
  h.core->handle(WindowCommand::Tick);
  EXPECT_EQ(slurp(h.state_file()), "x = 1234\ny = 567\n");
}

TEST(HostCore, OnlyThePageInTheTopFrameMayBeLoaded) {
  struct Case {
    std::string_view page_address;
    std::string_view uri;
    bool top_frame;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {kGtkPageAddress, "launcher://app/", true, true},
      {kGtkPageAddress, "launcher://app/index.html", true, true},
      {kGtkPageAddress, "launcher://app/", false, false},
      {kGtkPageAddress, "launcher://app/index.html", false, false},
      {kGtkPageAddress, "about:blank", false, false},
      {kGtkPageAddress, "launcher://app/fonts/inter.woff2", true, false},
      {kGtkPageAddress, "launcher://app/index.html?x=1", true, false},
      {kGtkPageAddress, "launcher://app", true, false},
      {kGtkPageAddress, "launcher://apps/", true, false},
      {kGtkPageAddress, "https://navigated.example/", true, false},
      {kGtkPageAddress, "file:///etc/hostname", true, false},
      {kGtkPageAddress, "about:blank", true, false},
      {kGtkPageAddress, "", true, false},
      {"https://app.launcher.invalid/", "https://app.launcher.invalid/", true, true},
      {"https://app.launcher.invalid/", "https://app.launcher.invalid/index.html", true, true},
      {"https://app.launcher.invalid/", "https://app.launcher.invalid.example/", true, false},
      {"https://app.launcher.invalid/", "launcher://app/", true, false},
  };
  for (const auto& c : cases) {
    Harness h(served_from(c.page_address));
    test::LogCapture log(log::kGui);
    EXPECT_EQ(h.core->allow_navigation(c.uri, c.top_frame), c.allowed) << c.page_address << " " << c.uri;
    // A refusal is logged with its address, and a permitted navigation leaves no such line.
    EXPECT_EQ(log.contains("Переход заблокирован: " + std::string(c.uri)), !c.allowed) << c.uri;
  }
}

TEST(HostCore, ThePagesOriginServesThePageAndItsFontsOnly) {
  Harness h(served_from("https://app.launcher.invalid/"));
  h.core->start();
  const std::string page(resources::user_index_html());
  // When resources are served, a query or fragment is ignored and still yields the page, unlike in
  // the navigation check, which refuses a query.
  for (std::string_view uri : {"https://app.launcher.invalid/", "https://app.launcher.invalid/index.html",
                               "https://app.launcher.invalid/?reload=1", "https://app.launcher.invalid/#top"}) {
    auto r = h.core->resource(uri);
    ASSERT_TRUE(r) << uri;
    EXPECT_EQ(r->bytes, page) << uri;
    EXPECT_EQ(r->content_type, "text/html") << uri;
    // The page carries a policy that forbids frames and connections. The fonts below are sent
    // without one.
    EXPECT_NE(r->content_security_policy.find("frame-src 'none'"), std::string_view::npos) << uri;
    EXPECT_NE(r->content_security_policy.find("connect-src 'none'"), std::string_view::npos) << uri;
  }
  auto files = parse_page_files(resources::page_files());
  ASSERT_TRUE(files);
  // Walks the packed files themselves, so a newly added file is covered without changing the test.
  for (const auto& [name, bytes] : *files) {
    auto r = h.core->resource("https://app.launcher.invalid/fonts/" + name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->bytes, bytes) << name;
    EXPECT_EQ(r->content_type, page_file_type(name)) << name;
    EXPECT_TRUE(r->content_security_policy.empty()) << name;
  }
  // Names are looked up as they stand: "../index.html" is refused and not resolved to the page. A
  // foreign origin gets nothing, even with a path that exists here.
  for (std::string_view uri : {"https://app.launcher.invalid/fonts/none.woff2", "https://app.launcher.invalid/fonts/",
                               "https://app.launcher.invalid/secret.txt", "https://app.launcher.invalid/../index.html",
                               "https://other.example/", "https://other.example/index.html", "launcher://app/",
                               "file:///index.html", "https://app.launcher.invalid"}) {
    EXPECT_FALSE(h.core->resource(uri)) << uri;
  }
}

TEST(HostCore, CommandsCountOnlyFromThePageInTheTopFrame) {
  struct Case {
    std::string_view source;
    bool top_frame;
    bool heard;
  };
  const std::vector<Case> cases = {
      {kGtkPageAddress, true, true},
      {kGtkPageAddress, false, false},  // a sub-frame of the page's own origin
      {"about:blank", false, false},
      {"about:blank", true, false},
      {"launcher://app/index.html", true, false},
      {"https://navigated.example/", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.boot();
    h.core->on_page_message(R"({"cmd":"minimize"})", c.source, c.top_frame);
    // The two commands take different routes: minimize is posted to the window loop, while
    // start_check goes through the channel to the controller. A refused sender must reach neither.
    h.core->on_page_message(R"({"cmd":"start_check","full_scan":true})", c.source, c.top_frame);
    h.backend.deliver(*h.core);
    EXPECT_EQ(h.backend.count("minimize"), c.heard ? 1u : 0u) << c.source << " " << c.top_frame;
    EXPECT_EQ(h.sent().size(), c.heard ? 1u : 0u) << c.source << " " << c.top_frame;
  }
}

TEST(HostCore, ADragStartsOnlyWhileTheButtonIsHeld) {
  for (bool held : {true, false}) {
    Harness h;
    h.boot();
    h.backend.button_held = held;
    h.message(R"({"cmd":"start_drag"})");
    // The command is posted in both cases, and the button is looked at when it is handled. A
    // button released in between thus starts no drag.
    EXPECT_EQ(h.backend.deliver(*h.core), std::vector<WindowCommand>{WindowCommand::StartDrag});
    EXPECT_EQ(h.backend.count("start_drag"), held ? 1u : 0u) << held;
  }
}

TEST(HostCore, TheWindowComesToTheFrontOnlyOnceThePageHasShownIt) {
  Harness h;
  h.core->start();
  h.core->handle(WindowCommand::Present);
  h.core->on_load_finished();
  // The load has finished, but its PageLoaded is still waiting, so the window is not shown yet.
  // Early requests are dropped and not kept: of three, just the one after the show counts.
  h.core->handle(WindowCommand::Present);
  EXPECT_EQ(h.backend.count("present"), 0u);
  h.backend.deliver(*h.core);  // PageLoaded
  h.core->handle(WindowCommand::Present);
  EXPECT_EQ(h.backend.count("show"), 1u);
  EXPECT_EQ(h.backend.count("present"), 1u);
}

// A later start of the launcher asks from its own thread; the request reaches
// the loop from the start on, and nothing once the core is gone.
TEST(HostCore, ALaterStartsRequestIsPostedToTheLoop) {
  Harness h;
  h.requests->post(WindowCommand::Present);  // no loop yet: dropped
  EXPECT_TRUE(h.backend.take_posted().empty());
  h.boot();
  // Joining the thread makes sure the command is queued before it is delivered.
  std::thread([&] { h.requests->post(WindowCommand::Present); }).join();
  EXPECT_EQ(h.backend.deliver(*h.core), std::vector<WindowCommand>{WindowCommand::Present});
  EXPECT_EQ(h.backend.count("present"), 1u);
  // The request object is shared and outlives the core, so destroying the core has to disconnect
  // it; a post would otherwise reach a loop that is gone.
  h.core.reset();
  h.requests->post(WindowCommand::Present);
  EXPECT_TRUE(h.backend.take_posted().empty());
}

TEST(HostCore, ExitAndCloseSaveThePositionTellTheControllerAndEndTheLoop) {
  for (bool from_page : {true, false}) {
    Harness h;
    h.boot();
    // Left of the main screen, a position possible with several monitors. It is saved with its
    // sign.
    h.backend.pos = ScreenPoint{-1500, 20};
    if (from_page) {
      h.message(R"({"cmd":"exit"})");
      // An exit from the page waits for the loop, whereas a close request acts at once.
      EXPECT_EQ(h.backend.count("quit"), 0u);
      h.backend.deliver(*h.core);
    } else {
      h.core->on_close_request();
    }
    const auto sent = h.sent();
    // Both ways out tell the controller exactly once.
    ASSERT_EQ(sent.size(), 1u) << from_page;
    EXPECT_TRUE(is_shutdown(sent[0])) << from_page;
    EXPECT_EQ(slurp(h.state_file()), "x = -1500\ny = 20\n") << from_page;
    EXPECT_EQ(h.backend.count("quit"), 1u) << from_page;
    EXPECT_TRUE(h.core->closing());
    // Nothing more happens once the loop is ending.
    h.status("late");
    h.core->handle(WindowCommand::Tick);
    h.core->handle(WindowCommand::Minimize);
    // A second close request must not send another shutdown or end the loop twice.
    h.core->on_close_request();
    EXPECT_EQ(h.backend.patches_containing("late"), 0u);
    EXPECT_EQ(h.backend.count("minimize"), 0u);
    EXPECT_EQ(h.backend.count("quit"), 1u);
    EXPECT_TRUE(h.sent().empty());
  }
}

// Once the game client has started the window does what the player chose:
// nothing, minimise, or end the launcher as its close button does. The end of
// the client changes only the page.
TEST(HostCore, TheWindowStaysMinimisesOrClosesWhenTheGameStarts) {
  struct Case {
    std::string action;
    std::size_t minimised, quit, shutdowns;
  };
  const Case cases[] = {{"stay", 0, 0, 0}, {"minimize", 1, 0, 0}, {"close", 0, 1, 1}};
  for (const auto& c : cases) {
    Harness h;
    LauncherSettings s;
    s.after_game_start = c.action;
    // The choice is stored in the shared settings before the page boots.
    h.settings->set(s);
    h.boot();
    (void)h.events.send(ev::GameRunning{false});
    h.core->handle(WindowCommand::Tick);
    // A "not running" event without an earlier start leaves the window alone, whichever action is
    // chosen.
    EXPECT_EQ(h.backend.count("minimize") + h.backend.count("quit"), 0u) << c.action << ": only a start counts";
    (void)h.events.send(ev::GameRunning{true});
    h.core->handle(WindowCommand::Tick);
    // The page is told in all three cases, also when the launcher is about to close.
    EXPECT_EQ(h.backend.patches_containing("\"gameRunning\":true"), 1u) << c.action;
    EXPECT_EQ(h.backend.count("minimize"), c.minimised) << c.action;
    EXPECT_EQ(h.backend.count("quit"), c.quit) << c.action;
    const auto sent = h.sent();
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), is_shutdown)), c.shutdowns) << c.action;
    // Later ticks do not act again.
    h.core->handle(WindowCommand::Tick);
    EXPECT_EQ(h.backend.count("minimize"), c.minimised) << c.action;
    // The client ends: a window minimised for it comes back, once.
    const std::size_t presented = h.backend.count("present");
    (void)h.events.send(ev::GameRunning{false});
    h.core->handle(WindowCommand::Tick);
    h.core->handle(WindowCommand::Tick);
    // Two ticks follow the end of the client, yet the window is presented once at most. It comes
    // back just if the start had minimised it; with "close" the core has already stopped.
    EXPECT_EQ(h.backend.count("present") - presented, c.action == "close" ? 0u : c.minimised) << c.action;
  }
}

// Three conditions must hold for a notice: the run lasted at least kLongUpdate, it completed, and
// the window was not in front. The bound is inclusive, as the second row shows.
TEST(HostCore, ALongUpdateThatEndsWhileTheWindowIsNotInFrontIsNotified) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::chrono::seconds length;
    bool in_front;
    bool completed;  // else failed
    bool notified;
  };
  const Case cases[] = {
      {"long, window elsewhere", 25s, false, true, true},
      {"exactly the long-update length", kLongUpdate, false, true, true},
      {"short, window elsewhere", 19s, false, true, false},
      {"long, window in front", 120s, true, true, false},
      {"long but failed: the page says so", 120s, false, false, false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.boot();
    h.backend.in_front = c.in_front;
    (void)h.events.send(ev::UpdateRunning{true});
    // The start is handled before the clock moves. Were all events drained in one tick, the run
    // would have no length.
    h.core->handle(WindowCommand::Tick);
    h.clock += c.length;
    if (c.completed) (void)h.events.send(ev::UpdateCompleted{});
    else (void)h.events.send(ev::UpdateFailed{"disk full"});
    (void)h.events.send(ev::UpdateRunning{false});
    h.core->handle(WindowCommand::Tick);
    // The whole notice is compared, title and body, in the English wording.
    const std::string notice = "notify " + i18n::translate("en", "launcherNoticeUpdatedTitle") + " | " +
                               i18n::translate("en", "launcherPatchComplete");
    EXPECT_EQ(h.backend.count(notice), c.notified ? 1u : 0u) << c.name;
    // A completion with no run seen to begin (a check at start before the window) is not timed.
    (void)h.events.send(ev::UpdateCompleted{});
    h.core->handle(WindowCommand::Tick);
    // The count stays as it was, so the finished run's start time is not used again.
    EXPECT_EQ(h.backend.count(notice), c.notified ? 1u : 0u) << c.name;
  }
}

TEST(HostCore, ADeadWebProcessIsReloadedAndBootedWithTheEventsThatCameMeanwhile) {
  Harness h;
  h.boot();
  test::LogCapture log(log::kGui);
  h.core->on_web_process_gone("crashed");
  EXPECT_TRUE(log.contains("Процесс веб-представления завершился (crashed): страница загружается заново"));
  // One navigation came from the start and the second from the core itself, without help from the
  // backend.
  EXPECT_EQ(h.backend.navigations.size(), 2u);
  EXPECT_EQ(h.backend.navigations.back(), std::string(kGtkPageAddress));
  // While the page loads again, events wait for it.
  h.status("during the reload");
  h.core->handle(WindowCommand::Tick);
  EXPECT_EQ(h.backend.patches_containing("during the reload"), 0u);
  // On a reload the boot happens right in the load signal. The PageLoaded route belongs to the
  // first load, which also has to show the window.
  h.core->on_load_finished();
  EXPECT_TRUE(h.backend.take_posted().empty());  // no second PageLoaded
  EXPECT_EQ(h.boots_completed, 1);               // the boot data is the first one's
  EXPECT_EQ(h.backend.count("boot"), 2u);
  // The last call is the patch with the waiting event, and it comes after the second boot. Sent
  // earlier, it would have gone to a page that was not ready.
  EXPECT_EQ(h.backend.calls.back(), "evaluate");
  EXPECT_EQ(h.backend.patches_containing("during the reload"), 1u);
  EXPECT_EQ(h.backend.count("show"), 1u);
  EXPECT_EQ(h.backend.count("quit"), 0u);
  EXPECT_FALSE(std::filesystem::exists(h.dir.path() / "fatal_error.txt"));
}

// The time is measured from the previous death, not the first. Deaths at 10 and 69 seconds are 59
// apart and end the launcher, while 10 and 71 are 61 apart and give a second reload. In the last
// row the gap of 90 seconds is allowed and the next one of 30 is not.
TEST(HostCore, AWebProcessThatDiesAgainWithinAMinuteEndsTheLauncher) {
  struct Case {
    std::vector<std::chrono::seconds> deaths;  // since the start
    std::size_t reloads;
    bool fatal;
  };
  const std::vector<Case> cases = {
      {{10s}, 1, false},
      {{10s, 30s}, 1, true},
      {{10s, 69s}, 1, true},
      {{10s, 71s}, 2, false},
      {{10s, 100s, 200s, 300s}, 4, false},
      {{10s, 100s, 130s}, 2, true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.boot();
    const auto start = h.clock;
    for (auto at : c.deaths) {
      h.clock = start + at;
      h.core->on_web_process_gone("crashed");
      // A reload is completed before the next death. After a fatal one there is no page left to
      // load.
      if (!h.core->closing()) h.core->on_load_finished();
    }
    const auto fatal_file = h.dir.path() / "fatal_error.txt";
    // The extra one is the navigation made by start().
    EXPECT_EQ(h.backend.navigations.size(), 1 + c.reloads) << c.deaths.size();
    EXPECT_EQ(h.backend.count("quit"), c.fatal ? 1u : 0u) << c.deaths.size();
    EXPECT_EQ(h.core->closing(), c.fatal);
    if (c.fatal) {
      // The report goes to the working directory, which the harness has set to its own folder.
      const auto text = slurp(fatal_file);
      EXPECT_TRUE(text.starts_with("Процесс веб-представления снова аварийно завершился")) << text;
    } else {
      EXPECT_FALSE(std::filesystem::exists(fatal_file));
    }
  }
}

TEST(HostCore, TheBackendNamesWhatFailedWhenTheWebProcessKeepsDying) {
  HostCoreOptions options;
  options.web_process_fatal_message = "The web runtime stopped twice.";
  Harness h(std::move(options));
  h.boot();
  h.core->on_web_process_gone("ProcessFailed");
  // The clock has not moved, so the second death falls well within the minute.
  h.core->on_web_process_gone("ProcessFailed");
  // The backend's text replaces the standard message entirely instead of being added to it.
  EXPECT_EQ(slurp(h.dir.path() / "fatal_error.txt"), "The web runtime stopped twice.");
}

TEST(HostCore, AWebProcessDeadBeforeTheFirstLoadIsBootedByThatLoad) {
  Harness h;
  h.core->start();
  // The first load has not finished yet, so the reload simply takes its place and the normal first
  // boot follows.
  h.core->on_web_process_gone("crashed");
  h.core->on_load_finished();
  h.backend.deliver(*h.core);
  EXPECT_EQ(h.backend.count("boot"), 1u);
  EXPECT_EQ(h.backend.count("show"), 1u);
  // The load finished before PageLoaded was handled: PageLoaded boots once.
  Harness late;
  late.core->start();
  late.core->on_load_finished();
  late.core->on_web_process_gone("crashed");
  late.backend.deliver(*late.core);
  // PageLoaded is handled while the page is loading again, so it shows the window but sends no
  // boot. The boot has to go to the new page, and it follows with the next load signal.
  EXPECT_EQ(late.backend.count("boot"), 0u);
  EXPECT_EQ(late.backend.count("show"), 1u);
  late.core->on_load_finished();
  EXPECT_EQ(late.backend.count("boot"), 1u);
}

// What the core posts once the preview watcher sees `file` changed: each try
// sets a time of its own (one the file systems tell apart), also should the
// watcher start late. Empty: nothing within ten seconds.
std::vector<WindowCommand> posted_once_changed(Harness& h, const std::filesystem::path& file) {
  const auto first_time = std::filesystem::last_write_time(file);
  std::vector<WindowCommand> posted;
  // A hundred tries of 100 milliseconds make up the ten seconds. The loop ends with the first
  // delivery that is not empty.
  for (int i = 1; i <= 100 && posted.empty(); ++i) {
    // Counted from the file's first time, the tries set it 10, 20, 30 seconds ahead and so on, so
    // no two share a time.
    std::filesystem::last_write_time(file, first_time + std::chrono::seconds(10 * i));
    std::this_thread::sleep_for(100ms);
    // Delivering also handles the reload, so the new content is already served when this function
    // returns.
    posted = h.backend.deliver(*h.core);
  }
  return posted;
}

TEST(HostCore, ASavedPreviewPageIsServedAndBootedAgain) {
  test::TempDir pages;
  const auto file = pages.path() / "user-index.html";
  ASSERT_TRUE(platform::write_file_atomic(file, "<html>first</html>"));
  Harness h({}, file);
  h.boot();
  EXPECT_EQ(h.core->resource(kGtkPageAddress)->bytes, "<html>first</html>");
  ASSERT_TRUE(platform::write_file_atomic(file, "<html>second</html>"));
  const auto posted = posted_once_changed(h, file);
  ASSERT_FALSE(posted.empty());
  // Several reloads may arrive if the watcher noticed more than one change of time, so the test
  // checks that there is nothing else among them and does not fix their number.
  EXPECT_EQ(std::ranges::count(posted, WindowCommand::ReloadPreview), std::ssize(posted));
  EXPECT_EQ(h.core->resource(kGtkPageAddress)->bytes, "<html>second</html>");
  // One navigation from the start, and one for each reload command that was handled.
  EXPECT_EQ(h.backend.navigations.size(), 1 + posted.size());
  h.core->on_load_finished();
  // However many reloads were asked for, a single finished load gives a single further boot.
  EXPECT_EQ(h.backend.count("boot"), 2u);
}

// A preview page on disk gets its script parts from the files beside it, and
// a saved part reloads it like a saved page.
TEST(HostCore, APreviewPageJoinsItsPartsAndASavedPartReloadsIt) {
  test::TempDir pages;
  const auto file = pages.path() / "user-index.html";
  const auto part = pages.path() / "feeds.js";
  ASSERT_TRUE(platform::write_file_atomic(file, "<script>\n  /* @part feeds.js */\n</script>"));
  ASSERT_TRUE(platform::write_file_atomic(part, "var one = 1;\n"));
  Harness h({}, file);
  h.boot();
  // The marker gives way to the part's text. The spaces before it stay, and the part's final line
  // break does not add an empty line.
  EXPECT_EQ(h.core->resource(kGtkPageAddress)->bytes, "<script>\n  var one = 1;\n</script>");
  ASSERT_TRUE(platform::write_file_atomic(part, "var two = 2;\n"));
  // The part is changed here and the page file is not, so the watcher has to follow the parts as
  // well.
  ASSERT_FALSE(posted_once_changed(h, part).empty()) << "a saved part did not reload the preview";
  EXPECT_EQ(h.core->resource(kGtkPageAddress)->bytes, "<script>\n  var two = 2;\n</script>");
  // A part that is gone leaves the page shown as it was.
  std::filesystem::remove(part);
  // The page is saved with a new line while its part is missing, so the parts cannot be joined.
  ASSERT_TRUE(platform::write_file_atomic(file, "<script>\n  /* @part feeds.js */\n  var three;\n</script>"));
  ASSERT_FALSE(posted_once_changed(h, file).empty());
  // The reload did happen, but the last page that could be joined is served again, without "var
  // three", instead of a page with a gap.
  EXPECT_EQ(h.core->resource(kGtkPageAddress)->bytes, "<script>\n  var two = 2;\n</script>");
}

}  // namespace
}  // namespace launcher::gui
