/*
 * Feeds the launcher page's JSON messages to parse_page_command and handle_page_command and checks
 * the effects. Parsing is tested alone first; the other tests send messages through Window::run,
 * whose context ties the handler to a recording PageActions, the shared settings, the language in
 * use and the view state. A test sets the results the recorder should return, runs a message, then
 * reads what was recorded and what changed in the settings and language. Results must be set
 * before the run that needs them, and records build up over a Window's life, so later counts and
 * indexes include earlier commands. Two tests at the end write real settings files into a
 * temporary folder.
 */
#include "gui/page_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/i18n.h"
#include "core/messages.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

// Compared as exact text, so the order and spacing of the serialised patch matter here. Tests that
// go through script_json compare parsed values instead.
constexpr std::string_view kHideDialog = R"(window.LauncherUI.applyPatch({"modal":{"visible":false}});)";

// Records every call; results are set per test.
class RecordingActions : public PageActions {
 public:
  // Only send_controller and post_window add to this list. It shows the order between the two,
  // which the separate vectors below cannot.
  std::vector<std::string> calls;  // in order, by name
  std::vector<ControllerCommand> sent;
  std::vector<WindowCommand> posted;
  std::vector<std::string> scripts;
  std::vector<ev::ShowMessage> messages;
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> opened_folders;
  std::vector<LauncherSettings> saved;
  std::vector<json> feed_seen;
  std::vector<std::pair<UpdaterVersionInfo, std::string>> self_updates;
  int refreshes = 0;

  // A default std::expected<void, ...> holds success, so a test only assigns these three to make a
  // call fail.
  std::expected<void, std::string> open_result;
  std::expected<void, std::string> folder_result;
  std::expected<void, std::string> feed_seen_result;
  // Has no effect while real_save is set, because save_settings looks at real_save first.
  std::optional<std::string> save_error;
  // When set, settings are written for real (into the test's own folder).
  bool real_save = false;

  void send_controller(ControllerCommand c) override {
    calls.push_back("send_controller");
    sent.push_back(std::move(c));
  }
  void post_window(WindowCommand c) override {
    calls.push_back("post_window");
    posted.push_back(c);
  }
  void evaluate(const std::string& s) override { scripts.push_back(s); }
  void show_message(ev::ShowMessage m) override { messages.push_back(std::move(m)); }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened_urls.emplace_back(url);
    return open_result;
  }
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    opened_folders.push_back(folder);
    return folder_result;
  }
  // Records the settings before the outcome is decided, so saved counts attempts, including failed
  // ones.
  std::expected<LauncherSettings, std::string> save_settings(LauncherSettings s) override {
    saved.push_back(s);
    // The qualified name is needed: inside the class, plain save_settings would find this member
    // and not the free function that writes the file.
    if (real_save) return launcher::save_settings(std::move(s));
    if (save_error) return std::unexpected(*save_error);
    return s;
  }
  std::expected<void, std::string> save_feed_seen(const json& payload) override {
    feed_seen.push_back(payload);
    return feed_seen_result;
  }
  // Keeps the offer and language only; no update is started, so the dialog tests can press the
  // button freely.
  void start_self_update(UpdaterVersionInfo offer, std::string language) override {
    self_updates.emplace_back(std::move(offer), std::move(language));
  }
  void refresh_server_list() override { ++refreshes; }
  std::optional<std::string> choose_folder(const std::string& initial) override {
    picker_opened_at.push_back(initial);
    return picked;
  }
  std::vector<std::string> picker_opened_at;
  // Empty stands for a cancelled picker.
  std::optional<std::string> picked;
};

// Cuts the JSON argument out of an applyPatch call and parses it, so tests do not depend on key
// order. For kHideDialog, 58 characters long, it drops the 29 of the head and the 2 of the tail
// and parses the 27 between. A script of another shape fails the expectation, and then substr or
// parse may throw and end the test.
json script_json(const std::string& script) {
  constexpr std::string_view kHead = "window.LauncherUI.applyPatch(", kTail = ");";
  EXPECT_TRUE(script.starts_with(kHead) && script.ends_with(kTail)) << script;
  return json::parse(script.substr(kHead.size(), script.size() - kHead.size() - kTail.size()));
}

// One page with its own settings, language and recorder. The context is built from the members
// above it, so they must stay declared before it; it refers back to them, so a Window should not
// be copied or moved.
struct Window {
  RecordingActions actions;
  // The starting point that later tests compare with: 8 downloads, cache on, Russian, and a
  // preferred mirror. Fields not listed keep their defaults.
  std::shared_ptr<SharedSettings> settings =
      std::make_shared<SharedSettings>(LauncherSettings{8, true, "ru", "https://m.example"});
  // Kept apart from the language inside the settings. A successful change must update both, and a
  // failed one neither.
  std::string language = "ru";
  HostViewState view;
  PageCommandContext context{actions, settings, language, view};

  void run(std::string_view message) { handle_page_command(message, context); }
};

TEST(PageCommands, ParseIgnoresWhatItCannotUse) {
  // Covers text that is not JSON, JSON that is not an object, a missing, mistyped or unknown cmd,
  // and a required member that is absent or of the wrong type. Each must give an empty result and
  // not an exception.
  for (const char* message :
       {"not json", "[1]", "\"exit\"", R"({"cmd":5})", R"({"command":"exit"})", R"({"cmd":"reboot"})",
        R"({"cmd":"open_url"})", R"({"cmd":"open_url","url":7})", R"({"cmd":"set_language","code":null})"}) {
    EXPECT_FALSE(parse_page_command(message)) << message;
  }
}

TEST(PageCommands, ParseDefaultsAndMembers) {
  // Returns a default command when parsing fails, so the failure is reported with its message
  // first. If that default holds another alternative, the std::get around the call then throws.
  const auto check = [](std::string_view message) {
    auto c = parse_page_command(message);
    EXPECT_TRUE(c) << message;
    return c ? *c : PageCommand{};
  };
  // A full scan is the default, and only a real boolean changes it: the string "no" counts as
  // absent and still gives true.
  EXPECT_TRUE(std::get<cmd::StartCheck>(check(R"({"cmd":"start_check"})")).full_scan);
  EXPECT_TRUE(std::get<cmd::StartCheck>(check(R"({"cmd":"start_check","full_scan":"no"})")).full_scan);
  EXPECT_FALSE(std::get<cmd::StartCheck>(check(R"({"cmd":"start_check","full_scan":false})")).full_scan);

  // Parsing hands the address on untouched, blanks included.
  const auto server =
      std::get<cmd::SetUpdateServer>(check(R"({"cmd":"set_update_server","url":" https://b.example/ "})"));
  EXPECT_EQ(server.url, " https://b.example/ ");
  EXPECT_FALSE(server.rerun_check);
  // Unlike open_url, a url of the wrong type does not reject the command; it becomes an empty
  // address.
  const auto automatic =
      std::get<cmd::SetUpdateServer>(check(R"({"cmd":"set_update_server","url":1,"rerun_check":true})"));
  EXPECT_EQ(automatic.url, "");
  EXPECT_TRUE(automatic.rerun_check);

  // A missing payload becomes an empty object, while one that is present passes through whatever
  // its JSON type, here an array.
  EXPECT_EQ(std::get<page::FeedSeenSave>(check(R"({"cmd":"feed_seen_save"})")).payload, json::object());
  EXPECT_EQ(std::get<page::FeedSeenSave>(check(R"({"cmd":"feed_seen_save","payload":[1]})")).payload, json({1}));
  EXPECT_EQ(std::get<page::OpenUrl>(check(R"({"cmd":"open_url","url":"x"})")).url, "x");

  // max is empty when the count is not a JSON integer. is_unsigned tells how the JSON library
  // stored the number: 20 is unsigned and -1 is signed.
  struct Case {
    std::string message;
    std::optional<std::int64_t> max;
    bool is_unsigned;
    bool cache;
    std::string language;
  };
  // Parsing does not judge the range, so -1 comes through as it is. 18446744073709551615 is 2^64 -
  // 1, too big for a signed 64-bit integer, and is capped at 9223372036854775807 so that it cannot
  // wrap to a negative number. Absent or mistyped members fall back to cache on and "en".
  const std::vector<Case> cases = {
      {R"({"cmd":"save_settings","max_parallel_downloads":20,"cache_in_appdata":false,"language":"uk"})", 20, true,
       false, "uk"},
      {R"({"cmd":"save_settings","max_parallel_downloads":-1})", -1, false, true, "en"},
      {R"({"cmd":"save_settings","max_parallel_downloads":2.5,"cache_in_appdata":"no","language":5})", std::nullopt,
       false, true, "en"},
      {R"({"cmd":"save_settings","max_parallel_downloads":"4"})", std::nullopt, false, true, "en"},
      {R"({"cmd":"save_settings","max_parallel_downloads":18446744073709551615})",
       std::numeric_limits<std::int64_t>::max(), true, true, "en"},
      {R"({"cmd":"save_settings"})", std::nullopt, false, true, "en"},
  };
  for (const auto& c : cases) {
    const auto s = std::get<page::SaveSettings>(check(c.message));
    EXPECT_EQ(s.max_parallel_downloads, c.max) << c.message;
    EXPECT_EQ(s.max_is_unsigned, c.is_unsigned) << c.message;
    EXPECT_EQ(s.cache_in_appdata, c.cache) << c.message;
    EXPECT_EQ(s.language, c.language) << c.message;
  }
}

TEST(PageCommands, WindowAndControllerCommands) {
  Window w;
  w.run(R"({"cmd":"exit"})");
  // The controller must hear of the shutdown before the window is told to close.
  EXPECT_EQ(w.actions.calls, (std::vector<std::string>{"send_controller", "post_window"}));
  ASSERT_EQ(w.actions.sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<cmd::Shutdown>(w.actions.sent[0]));
  w.run(R"({"cmd":"minimize"})");
  w.run(R"({"cmd":"start_drag"})");
  EXPECT_EQ(w.actions.posted,
            (std::vector<WindowCommand>{WindowCommand::Exit, WindowCommand::Minimize, WindowCommand::StartDrag}));

  w.run(R"({"cmd":"start_game"})");
  w.run(R"({"cmd":"start_check"})");
  w.run(R"({"cmd":"cancel_update"})");
  w.run(R"({"cmd":"set_update_server","url":"https://b.example"})");
  // Shutdown from the exit command is still at index 0, so these four commands start at index 1.
  ASSERT_EQ(w.actions.sent.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<cmd::StartGame>(w.actions.sent[1]));
  EXPECT_TRUE(std::get<cmd::StartCheck>(w.actions.sent[2]).full_scan);
  EXPECT_TRUE(std::holds_alternative<cmd::CancelUpdate>(w.actions.sent[3]));
  EXPECT_EQ(std::get<cmd::SetUpdateServer>(w.actions.sent[4]).url, "https://b.example");
  EXPECT_FALSE(std::get<cmd::SetUpdateServer>(w.actions.sent[4]).rerun_check);

  w.run(R"({"cmd":"open_settings"})");
  w.run(R"({"cmd":"close_settings"})");
  ASSERT_EQ(w.actions.scripts.size(), 2u);
  // The dialog is filled from the settings in use. The speed limit, start action, arguments and
  // folder show the defaults of the fields that Window leaves unset.
  EXPECT_EQ(script_json(w.actions.scripts[0]), (json{{"settings",
                                                      {{"visible", true},
                                                       {"maxDownloads", 8},
                                                       {"cacheEnabled", true},
                                                       {"langCode", "ru"},
                                                       {"downloadSpeedLimit", 0},
                                                       {"afterGameStart", "stay"},
                                                       {"gameArguments", ""},
                                                       {"gameFolder", ""},
                                                       {"gameFolderDefault", ""}}}}));
  EXPECT_EQ(script_json(w.actions.scripts[1]), (json{{"settings", {{"visible", false}}}}));
}

TEST(PageCommands, TheFolderPickerOpensAtTheFolderInUseAndItsChoiceReachesTheDialog) {
  Window w;
  w.context.configured_game_path = "/opt/velmora";
  // picked is still empty here, so the page gets no patch and its field stays as it was.
  w.run(R"({"cmd":"choose_game_folder"})");  // cancelled
  EXPECT_TRUE(w.actions.scripts.empty());
  w.actions.picked = "/data/Игры/Velmora";
  w.run(R"({"cmd":"choose_game_folder"})");
  ASSERT_EQ(w.actions.scripts.size(), 1u);
  EXPECT_EQ(script_json(w.actions.scripts[0]), (json{{"gameFolderPicked", "/data/Игры/Velmora"}}));
  // With a folder chosen before, the picker opens there.
  w.settings->set(LauncherSettings{8, true, "ru", "", 0, "stay", "", "/data/old"});
  w.run(R"({"cmd":"choose_game_folder"})");
  // The second opening is still at /opt/velmora although a folder was picked in that same run, and
  // picking alone does not change the setting. Only the folder stored in the settings moves the
  // third one.
  EXPECT_EQ(w.actions.picker_opened_at, (std::vector<std::string>{"/opt/velmora", "/opt/velmora", "/data/old"}));
  // A pick only fills the dialog's field; the controller is told on save_settings.
  EXPECT_TRUE(w.actions.sent.empty());
}

TEST(PageCommands, ANewGameFolderIsCheckedThenHandedToTheController) {
  test::TempDir t;
  // Any lookup of LOCALAPPDATA during this test ends in the temporary folder and not in the user's
  // own data.
  test::ScopedEnv local("LOCALAPPDATA", (t.path() / "local").string());
  const auto folder = (t.path() / "Velmora Games").string();
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    // Already JSON text, quoted and escaped by dump(), so it is pasted into the message without
    // further quotes.
    std::string folder_json;  // the member as the page sends it
    // What the page asks for, which may differ from what is sent: the first case asks for a move,
    // but with nothing installed the command carries false.
    bool move;
    std::optional<cmd::SetGameFolder> sent;  // nullopt: nothing for the controller
    bool refused;                            // a message instead
  };
  const std::vector<Case> cases = {
      {"a writable folder; nothing installed, so nothing to move", json(folder).dump(), true,
       cmd::SetGameFolder{folder, false}, false},
      {"blanks around it", json("  " + folder + " ").dump(), false, cmd::SetGameFolder{folder, false}, false},
      {"a folder that is not there", json(folder + "/missing").dump(), true, std::nullopt, true},
      {"a file", json((t.path() / "afile").string()).dump(), true, std::nullopt, true},
      {"the same as now: nothing to do", json("").dump(), true, std::nullopt, false},
  };
  std::filesystem::create_directories(t.path() / "local");
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // case looks at it.
  std::ofstream(t.path() / "afile") << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    // The temporary root is the folder in use, so "Velmora Games" below it counts as a new choice.
    w.context.configured_game_path = t.path().string();
    w.run(std::string(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","game_folder":)") +
          c.folder_json + ",\"move_game_files\":" + (c.move ? "true" : "false") + "}");
    // Picks out the folder commands alone, so other commands that a save may send do not affect
    // the count.
    std::vector<cmd::SetGameFolder> folders;
    for (const auto& s : w.actions.sent)
      if (const auto* f = std::get_if<cmd::SetGameFolder>(&s)) folders.push_back(*f);
    if (c.sent) {
      ASSERT_EQ(folders.size(), 1u);
      // The controller gets the trimmed path: two blanks before and one after in the second case
      // are gone.
      EXPECT_EQ(folders[0].chosen, c.sent->chosen);
      EXPECT_EQ(folders[0].move, c.sent->move);
      EXPECT_TRUE(w.actions.messages.empty());
      // The setting itself changes once the controller has done its part.
      EXPECT_EQ(w.settings->get().game_folder, "");
    } else {
      EXPECT_TRUE(folders.empty());
    }
    ASSERT_EQ(w.actions.messages.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      // The missing folder and the plain file share this wording. It is Russian although the
      // message asks for "en", because the refusal comes before the language changes.
      EXPECT_NE(w.actions.messages[0].message.find("не папка"), std::string::npos) << w.actions.messages[0].message;
      // The folder is checked before anything is written, so a refusal also drops the valid count
      // and language sent with it.
      EXPECT_TRUE(w.actions.saved.empty()) << "a refused folder saves nothing";
    }
  }
}

TEST(PageCommands, SaveSettingsRejectsABadCount) {
  // 0 and 21 lie just outside the accepted range; the next test saves 1 and 20. The quoted 5 shows
  // that a string is not converted to a number.
  for (const char* count : {"0", "21", "2.5", "-1", "\"5\"", "null"}) {
    Window w;
    w.run(std::string(R"({"cmd":"save_settings","language":"en","max_parallel_downloads":)") + count + "}");
    EXPECT_TRUE(w.actions.saved.empty()) << count;
    EXPECT_TRUE(w.actions.scripts.empty()) << count;
    ASSERT_EQ(w.actions.messages.size(), 1u) << count;
    EXPECT_EQ(w.actions.messages[0].title, "Настройки лаунчера");
    // The message asks for "en", but the error is in Russian: a refused save leaves the language
    // in use alone.
    EXPECT_EQ(w.actions.messages[0].message, i18n::translate("ru", "launcherSettingsParallelErrorBody"));
    EXPECT_EQ(w.actions.messages[0].hint, i18n::translate("ru", "launcherSettingsParallelErrorHint"));
    // The keys let the page show the dialog again in another language.
    EXPECT_EQ(w.actions.messages[0].title_key, "settingsTitle");
    EXPECT_EQ(w.actions.messages[0].message_key, "launcherSettingsParallelErrorBody");
    EXPECT_EQ(w.actions.messages[0].hint_key, "launcherSettingsParallelErrorHint");
    EXPECT_EQ(w.language, "ru");
  }
}

TEST(PageCommands, SaveSettingsChangesItsFieldsAndTheLanguage) {
  Window w;
  // The language may come as its own name with blanks around it; it is stored as the code "uk".
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":20,"cache_in_appdata":false,"language":" Українська "})");
  // The mirror is not part of the message and must be carried over from the current settings.
  const LauncherSettings want{20, false, "uk", "https://m.example"};
  EXPECT_EQ(w.actions.saved, std::vector<LauncherSettings>{want});
  EXPECT_EQ(w.settings->get(), want);
  EXPECT_EQ(w.language, "uk");
  ASSERT_EQ(w.actions.scripts.size(), 1u);
  // Everything goes to the page in one patch. Its texts are already in Ukrainian, so the language
  // must change before they are translated. The key and values beside the status text are
  // language-neutral.
  EXPECT_EQ(script_json(w.actions.scripts[0]),
            (json{{"settings", {{"visible", false}}},
                  {"logText", "Налаштування збережено."},
                  {"statusText", i18n::translate("uk", "launcherSettingsUpdatedStatus")},
                  {"statusI18n", {{"key", "launcherSettingsUpdatedStatus"}, {"values", json::object()}}},
                  {"setLang", "uk"}}));
  // The move from "ru" to "uk" reloads the server list once.
  EXPECT_EQ(w.actions.refreshes, 1);

  // No language given: English. The same language again: no refresh.
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":1})");
  // The cache was turned off by the save before; leaving it out turns it on again, since an absent
  // member takes the default and not the current value.
  EXPECT_EQ(w.settings->get(), (LauncherSettings{1, true, "en", "https://m.example"}));
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":2,"language":"English"})");
  // Going from "uk" to "en" adds the second refresh. "English" then resolves to the "en" already
  // in use and adds none.
  EXPECT_EQ(w.actions.refreshes, 2);
  EXPECT_TRUE(w.actions.messages.empty());
}

TEST(PageCommands, SaveSettingsTakesTheStartActionAndTheGameArguments) {
  Window w;
  // The arguments are one free text for the game: the blanks at both ends and the inner quotes
  // must survive unchanged.
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","after_game_start":"close",)"
        R"("game_arguments":" -windowed \"--realm=Velmora Nord\" "})");
  EXPECT_EQ(w.settings->get().after_game_start, "close");
  EXPECT_EQ(w.settings->get().game_arguments, " -windowed \"--realm=Velmora Nord\" ");
  EXPECT_EQ(w.actions.saved.back().game_arguments, " -windowed \"--realm=Velmora Nord\" ");
  // Absent or of another type: both stay; an unknown action is the default.
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","game_arguments":7})");
  EXPECT_EQ(w.settings->get().after_game_start, "close");
  EXPECT_EQ(w.settings->get().game_arguments, " -windowed \"--realm=Velmora Nord\" ");
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","after_game_start":"explode"})");
  EXPECT_EQ(w.settings->get().after_game_start, "stay");
  // The action is matched without regard to case and stored in lower case.
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","after_game_start":"Minimize"})");
  EXPECT_EQ(w.settings->get().after_game_start, "minimize");
  w.run(R"({"cmd":"open_settings"})");
  // Held as a json by value on purpose: a reference would point into the temporary returned by
  // script_json, which is gone after this line.
  const json shown = script_json(w.actions.scripts.back())["settings"];
  EXPECT_EQ(shown["afterGameStart"], "minimize");
  EXPECT_EQ(shown["gameArguments"], " -windowed \"--realm=Velmora Nord\" ");
  EXPECT_TRUE(w.actions.messages.empty());
}

TEST(PageCommands, SaveSettingsTakesTheSpeedLimit) {
  Window w;
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":4,"language":"en","download_speed_limit_kib":2048})");
  EXPECT_EQ(w.settings->get().download_speed_limit_kib, 2048u);
  // Absent: the limit stays; 0: no limit.
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":5,"language":"en"})");
  EXPECT_EQ(w.settings->get().download_speed_limit_kib, 2048u);
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":5,"language":"en","download_speed_limit_kib":0})");
  EXPECT_EQ(w.settings->get().download_speed_limit_kib, 0u);
  EXPECT_TRUE(w.actions.messages.empty());
  w.run(R"({"cmd":"open_settings"})");
  EXPECT_EQ(script_json(w.actions.scripts.back())["settings"]["downloadSpeedLimit"], 0);

  // null is refused although an absent limit is fine, so the page must leave the member out to
  // keep the old value. 10485761 is 10 * 1024 * 1024 + 1 and is refused as too large.
  for (const char* limit : {"-1", "1.5", "\"64\"", "null", "10485761"}) {
    // A fresh Window for each value keeps an earlier refusal out of the message count.
    Window bad;
    bad.run(std::string(R"({"cmd":"save_settings","max_parallel_downloads":4,"download_speed_limit_kib":)") + limit +
            "}");
    EXPECT_TRUE(bad.actions.saved.empty()) << limit;
    ASSERT_EQ(bad.actions.messages.size(), 1u) << limit;
    EXPECT_EQ(bad.actions.messages[0].message, i18n::translate("ru", "launcherSettingsSpeedLimitErrorBody"));
    EXPECT_EQ(bad.actions.messages[0].hint, i18n::translate("ru", "launcherSettingsSpeedLimitErrorHint"));
  }
}

TEST(PageCommands, FailedSavesChangeNothing) {
  Window w;
  w.actions.save_error = "disk full";
  w.run(R"({"cmd":"save_settings","max_parallel_downloads":3,"language":"uk"})");
  ASSERT_EQ(w.actions.messages.size(), 1u);
  EXPECT_EQ(w.actions.messages[0].title, "Настройки лаунчера");
  // The system's error text is put into the translated sentence, and it is also passed as the
  // value "error" so that the page can build the sentence again in another language.
  EXPECT_EQ(w.actions.messages[0].message, "Не удалось сохранить настройки: disk full");
  EXPECT_EQ(w.actions.messages[0].hint, i18n::translate("ru", "launcherSettingsSaveFailedHint"));
  EXPECT_EQ(w.actions.messages[0].message_key, "autosaveError");
  ASSERT_EQ(w.actions.messages[0].message_values.size(), 1u);
  EXPECT_EQ(w.actions.messages[0].message_values[0].first, "error");

  w.run(R"({"cmd":"set_language","code":"uk"})");
  // Both attempts reached the save. The settings in memory, the language and the page follow only
  // after it succeeds, which the checks below rely on.
  EXPECT_EQ(w.actions.saved.size(), 2u);
  EXPECT_EQ(w.actions.messages.size(), 1u);  // a failed language change is not reported
  EXPECT_EQ(w.settings->get(), (LauncherSettings{8, true, "ru", "https://m.example"}));
  EXPECT_EQ(w.language, "ru");
  EXPECT_TRUE(w.actions.scripts.empty());
  EXPECT_EQ(w.actions.refreshes, 0);
}

TEST(PageCommands, SetLanguage) {
  Window w;
  w.run(R"({"cmd":"set_language","code":" ru "})");
  // Choosing the language already in use, here with blanks to trim, still saves and still patches
  // the page; only the server list refresh is skipped.
  EXPECT_EQ(w.actions.saved.size(), 1u);
  EXPECT_EQ(w.actions.refreshes, 0);  // already in use
  ASSERT_EQ(w.actions.scripts.size(), 1u);
  EXPECT_EQ(script_json(w.actions.scripts[0]), (json{{"setLang", "ru"}, {"syncHeaderLang", "ru"}}));

  // "UA" is accepted as another spelling and stored as "uk".
  w.run(R"({"cmd":"set_language","code":"UA"})");
  EXPECT_EQ(w.language, "uk");
  EXPECT_EQ(w.settings->get(), (LauncherSettings{8, true, "uk", "https://m.example"}));
  EXPECT_EQ(w.actions.refreshes, 1);
}

TEST(PageCommands, OpenUrlOnlyForWebAddresses) {
  Window w;
  w.run(R"({"cmd":"open_url","url":"https://forum.example/t/1"})");
  // The scheme is compared without regard to case, and the address is passed on exactly as
  // written.
  w.run(R"({"cmd":"open_url","url":"HTTP://Site.Example"})");
  EXPECT_EQ(w.actions.opened_urls, (std::vector<std::string>{"https://forum.example/t/1", "HTTP://Site.Example"}));
  EXPECT_TRUE(w.actions.messages.empty());

  w.actions.open_result = std::unexpected(std::string("no handler"));
  w.run(R"({"cmd":"open_url","url":"https://down.example"})");
  // Other schemes, a bare path, a leading blank, a single slash and an empty address. The blank is
  // not trimmed, unlike in language codes. The empty one still parses because url is a string, so
  // it is refused with a message and not dropped.
  const std::vector<std::string> refused = {"file:///etc/passwd",
                                            "javascript:alert(1)",
                                            "/tmp/x.sh",
                                            "game-client://join",
                                            " https://lead.example",
                                            "https:/x",
                                            ""};
  for (const auto& url : refused) w.run(json{{"cmd", "open_url"}, {"url", url}}.dump());
  // Two opened addresses and the one whose opening failed make 3.
  EXPECT_EQ(w.actions.opened_urls.size(), 3u);  // the refused ones never reach the system
  // One failed opening and seven refusals give 8 messages. Both kinds use the same wording.
  ASSERT_EQ(w.actions.messages.size(), 1 + refused.size());
  EXPECT_EQ(w.actions.messages[0].title, "Не удалось открыть ссылку");
  EXPECT_EQ(w.actions.messages[0].message, "Windows не смог открыть ссылку: https://down.example");
  EXPECT_EQ(w.actions.messages[0].hint, i18n::translate("ru", "launcherOpenLinkFailedHint"));
  EXPECT_EQ(w.actions.messages[1].message, "Windows не смог открыть ссылку: file:///etc/passwd");
}

TEST(PageCommands, OpenCacheFolder) {
  test::TempDir dir;
  test::ScopedEnv local("LOCALAPPDATA", (dir.path() / "local").string()), roaming("APPDATA", std::nullopt);
  Window w;
  w.run(R"({"cmd":"open_cache_folder"})");
  const auto folder = dir.path() / "local" / "OrvaneLauncher";
  EXPECT_EQ(w.actions.opened_folders, std::vector<std::filesystem::path>{folder});
  // Nothing created "local" beforehand, so the handler must make the whole path before it opens
  // the folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(w.actions.messages.empty());

  w.actions.folder_result = std::unexpected(std::string("no file manager"));
  w.run(R"({"cmd":"open_cache_folder"})");
  ASSERT_EQ(w.actions.messages.size(), 1u);
  EXPECT_EQ(w.actions.messages[0].title, i18n::translate("ru", "launcherOpenCacheFolderTitle"));
  EXPECT_EQ(w.actions.messages[0].message, "Не удалось открыть папку кэша: no file manager");
  EXPECT_FALSE(w.actions.messages[0].hint);

  // A file where the folder should be: the system's error text.
  std::filesystem::remove_all(dir.path() / "local");
  // With a plain file named "local", the folder below it cannot be created.
  ASSERT_TRUE(platform::write_file_atomic(dir.path() / "local", "x"));
  w.run(R"({"cmd":"open_cache_folder"})");
  // Still the two earlier openings: when creating the folder fails, open_folder is not called.
  EXPECT_EQ(w.actions.opened_folders.size(), 2u);
  ASSERT_EQ(w.actions.messages.size(), 2u);
  EXPECT_TRUE(w.actions.messages[1].message.starts_with("Не удалось открыть папку кэша: "));
  // The system's wording differs between platforms, so the test only asks that some text follows
  // the prefix.
  EXPECT_GT(w.actions.messages[1].message.size(), std::string("Не удалось открыть папку кэша: ").size());

  // Without these variables there is no base to build the path from. The handler then puts its own
  // translated reason where the system's error text would stand.
  test::ScopedEnv none("LOCALAPPDATA", std::nullopt), home("HOME", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt),
      xd("XDG_DATA_HOME", std::nullopt);
  w.run(R"({"cmd":"open_cache_folder"})");
  ASSERT_EQ(w.actions.messages.size(), 3u);
  EXPECT_EQ(w.actions.messages[2].message,
            i18n::translate("ru", "launcherOpenCacheFolderFailed",
                            {{"error", i18n::translate("ru", "launcherOpenCacheFolderNoPath")}}));
}

TEST(PageCommands, DialogButtons) {
  Window w;
  const UpdaterVersionInfo offer{"2.0.0", "https://u.example/l", "ab", "", "https://u.example"};
  // With no offer pending, the button only hides the dialog.
  w.run(R"({"cmd":"modal_primary"})");  // an ordinary message
  w.view.pending_offer = offer;
  w.run(R"({"cmd":"modal_primary"})");  // an offer, but its dialog was replaced
  // An update starts only when an offer is pending and its own dialog is the one on show; either
  // alone is not enough. Otherwise a click on an unrelated message could start it.
  w.view.self_update_dialog_open = true;
  // The second button declines: it hides the dialog but leaves the offer in place, so the primary
  // click after it can still start the update.
  w.run(R"({"cmd":"modal_secondary"})");
  EXPECT_TRUE(w.actions.self_updates.empty());
  w.run(R"({"cmd":"modal_primary"})");
  // Four clicks, four hide scripts: the dialog closes whichever button is pressed and whatever
  // follows.
  EXPECT_EQ(w.actions.scripts, std::vector<std::string>(4, std::string(kHideDialog)));
  ASSERT_EQ(w.actions.self_updates.size(), 1u);
  EXPECT_EQ(w.actions.self_updates[0].first, offer);
  EXPECT_EQ(w.actions.self_updates[0].second, "ru");
  // The handler reads the offer and the flag but clears neither.
  EXPECT_EQ(w.view.pending_offer, offer);
  EXPECT_TRUE(w.view.self_update_dialog_open);
}

// The download dialog's cancel reaches the running self-update, and only it.
TEST(PageCommands, CancelSelfUpdate) {
  Window w;
  EXPECT_TRUE(std::holds_alternative<page::CancelSelfUpdate>(*parse_page_command(R"({"cmd":"cancel_self_update"})")));
  // The handler reaches this same object without going through the Window, so its state outlives
  // the test. A begin() without its end() would leak into later tests.
  auto& control = self_update_control();
  w.run(R"({"cmd":"cancel_self_update"})");  // nothing runs: nothing to stop
  ASSERT_TRUE(control.begin());
  // The cancel sent before begin() must not linger, or the next self-update would stop as soon as
  // it started.
  EXPECT_FALSE(control.cancel_requested());
  w.run(R"({"cmd":"cancel_self_update"})");
  EXPECT_TRUE(control.cancel_requested());
  control.end();
  EXPECT_TRUE(w.actions.sent.empty()) << "the game's update is not cancelled by it";
  EXPECT_TRUE(w.actions.scripts.empty());
}

TEST(PageCommands, FeedSeenSave) {
  test::LogCapture logs(log::kGui);
  Window w;
  w.run(R"({"cmd":"feed_seen_save","payload":{"news":{"a":1}}})");
  w.actions.feed_seen_result = std::unexpected(std::string("read-only"));
  w.run(R"({"cmd":"feed_seen_save"})");
  // Both payloads are recorded, since the fake notes them before it returns the error. The second
  // message has none and arrives as an empty object.
  EXPECT_EQ(w.actions.feed_seen, (std::vector<json>{{{"news", {{"a", 1}}}}, json::object()}));
  // A failed save of this state ends as one warning in the log.
  EXPECT_EQ(logs.texts(spdlog::level::warn), std::vector<std::string>{"feed_seen_save: read-only"});
}

// The page changes the language while the controller changes the mirror:
// both changes survive, in memory and on disk.
TEST(PageCommands, ConcurrentChangesBothSurvive) {
  test::TempDir dir;
  // The real save writes below APPDATA, so this keeps the test away from the user's own settings
  // file.
  test::ScopedEnv roaming("APPDATA", dir.path().string());
  Window w;
  w.actions.real_save = true;
  constexpr int kRounds = 25;
  // This thread touches only the shared settings. The recorder and the language have no lock and
  // belong to the main thread.
  std::thread controller([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The change and the save go through update together. If either side worked from an earlier
      // copy of the settings, its write would undo the other's field.
      auto r = w.settings->update(
          [&](LauncherSettings& s) { s.preferred_update_server_url = "https://m" + std::to_string(i) + ".example"; },
          save_settings);
      // Inside the thread, a failed ASSERT leaves only this lambda, so the main thread still
      // reaches join().
      ASSERT_TRUE(r) << r.error();
    }
  });
  for (int i = 0; i < kRounds; ++i) w.run(json{{"cmd", "set_language"}, {"code", i % 2 ? "ru" : "uk"}}.dump());
  // Must come before the checks: the last write may still be under way, and a thread that is still
  // joinable when destroyed ends the program.
  controller.join();

  const LauncherSettings want{8, true, (kRounds - 1) % 2 ? "ru" : "uk",
                              "https://m" + std::to_string(kRounds - 1) + ".example"};
  EXPECT_EQ(w.settings->get(), want);
  auto file = platform::read_file(dir.path() / "OrvaneLauncher" / "launcher_settings.toml");
  ASSERT_TRUE(file);
  // Compares the whole file, so an older state written last would show even when the memory is
  // right.
  EXPECT_EQ(parse_settings(*file), want);
}

// A code the file cannot hold is written normalised, while the window and
// the memory keep the chosen one.
// Every language of the table is kept in memory and in the settings file.
TEST(PageCommands, ChosenCodeIsSaved) {
  for (const std::string code : {"el", "en", "es", "pt", "ru", "uk"}) {
    // A new folder for each code, so a file left by the one before cannot satisfy the check. "ru"
    // is the starting language and must be written all the same.
    test::TempDir dir;
    test::ScopedEnv roaming("APPDATA", dir.path().string());
    Window w;
    w.actions.real_save = true;
    w.run(R"({"cmd":"set_language","code":")" + code + R"("})");
    EXPECT_EQ(w.language, code);
    EXPECT_EQ(w.settings->get().language, code);
    auto file = platform::read_file(dir.path() / "OrvaneLauncher" / "launcher_settings.toml");
    ASSERT_TRUE(file) << code;
    EXPECT_EQ(parse_settings(*file)->language, code);
  }
}

}  // namespace
}  // namespace launcher::gui
