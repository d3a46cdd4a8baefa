/*
 * Checks the step from host events to the scripts that update the page. One event becomes at most
 * one JSON patch, and HostViewState carries over what later events depend on: the table of active
 * downloads, the offered launcher version, the open dialog and the time estimate. A tick takes all
 * waiting events, folds superseded state, keeps log lines and dialogs, and sends the table last if
 * it changed. Texts are translated into the player's language and, where a key is known, sent with
 * that key so the page can show them again after a language switch.
 */
#include "gui/page_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "core/i18n.h"
#include "core/messages.h"
#include "support/log_capture.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

// An event without a patch comes back as JSON null. The state is the caller's, so successive calls
// act like successive events of one window.
json patch_of(const HostEvent& e, HostViewState& state, std::string_view lang = "en") {
  auto p = event_to_patch(e, lang, state);
  return p ? *p : json();
}

// Starts from a fresh state on each call, so it suits only events whose patch does not depend on
// earlier ones.
json patch_of(const HostEvent& e, std::string_view lang = "en") {
  HostViewState state;
  return patch_of(e, state, lang);
}

// A patch as shown now: without the keyed forms the page keeps to show texts
// again at a language switch (their own tests check those).
json shown(json p) {
  // Ends the recursion. Arrays also return here unchanged, so keyed forms inside an array would
  // stay.
  if (!p.is_object()) return p;
  p.erase("statusI18n");
  p.erase("i18n");
  // Goes down into nested objects, since a dialog and the self-update progress carry their i18n
  // inside their own object.
  for (auto& [k, v] : p.items()) v = shown(v);
  return p;
}

// The JSON inside "window.LauncherUI.applyPatch(...);".
json script_json(const std::string& script) {
  // A failed check here does not stop the test, because the fatal ASSERT macros can't be used in a
  // function that returns a value.
  constexpr std::string_view kHead = "window.LauncherUI.applyPatch(", kTail = ");";
  EXPECT_TRUE(script.starts_with(kHead) && script.ends_with(kTail)) << script;
  return json::parse(script.substr(kHead.size(), script.size() - kHead.size() - kTail.size()));
}

TEST(PagePatch, AddressesAreRedactedUpToWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"from https://a.example/x.zst and http://b.example:8080/y done", "from … and … done"},
      {"https://a.example/x\tnext", "…\tnext"},
      {"end http://", "end …"},
      {"адрес:https://a.example/ф\r\nдальше", "адрес:…\r\nдальше"},
      {"vertical https://a.example\vtab stays in", "vertical … stays in"},
      {"HTTPS://upper.example is not an address here", "HTTPS://upper.example is not an address here"},
      {"ftp://a.example and https:/one-slash", "ftp://a.example and https:/one-slash"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(redact_addresses(in), want) << in;
}

TEST(PagePatch, ErrorStatusFoldsWhiteSpaceAndKeeps84Characters) {
  // The limit counts characters, not bytes: 84 Cyrillic letters take 168 bytes and still fit. One
  // more and the text is cut to 83 characters plus the ellipsis, 84 again. The "Error: " prefix is
  // not counted.
  const std::string x83(83, 'x'), x84(84, 'x');
  std::string cyr84;
  for (int i = 0; i < 84; ++i) cyr84 += "ж";
  // Each of these letters is two bytes in UTF-8, so 83 of them end at byte 166.
  const std::string cyr83 = cyr84.substr(0, 83 * 2);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  disk\r\nfull \t\t now ", "Error: disk full now"},
      {"a\u00A0\u00A0b\u3000c", "Error: a b c"},
      {x84, "Error: " + x84},
      {x84 + "y", "Error: " + x83 + "…"},
      {std::string(200, 'x'), "Error: " + x83 + "…"},
      {cyr84, "Error: " + cyr84},
      {cyr84 + "ж", "Error: " + cyr83 + "…"},
      {" \r\n \t ", "Unknown error"},
      {"", "Unknown error"},
  };
  // Runs of white space, the no-break and ideographic spaces included, fold to one space, and
  // those at the ends go. If nothing is left, the text is "Unknown error" without the prefix.
  for (const auto& [in, want] : cases) EXPECT_EQ(error_status("en", in), want) << in;
  EXPECT_EQ(error_status("ru", "x"), "Ошибка: x");
}

TEST(PagePatch, TextsAndMarkers) {
  // The rest of a marked text is a translation key. A status also sends that key for a later
  // language switch; a log line sends only the translated text.
  EXPECT_EQ(patch_of(ev::StatusText{"__qvi18n:launcherUpdateRunning"}, "ru"),
            (json{{"statusText", "Обновление уже выполняется"},
                  {"statusI18n", {{"key", "launcherUpdateRunning"}, {"values", json::object()}}}}));
  EXPECT_EQ(patch_of(ev::LogLine{"__qvi18n:launcherUpdateRunning"}, "en"),
            (json{{"logText", "Update is already running"}}));
  // The empty key is looked up (and is its own text); eight characters are no marker.
  EXPECT_EQ(patch_of(ev::StatusText{"__qvi18n:"}), (json{{"statusText", ""}}));
  // Without the colon the text is no marker, and neither is one that starts further in, as in the
  // next case. Both are shown as they are.
  EXPECT_EQ(patch_of(ev::StatusText{"__qvi18n"}), (json{{"statusText", "__qvi18n"}}));
  EXPECT_EQ(patch_of(ev::StatusText{"see __qvi18n:launcherUpdateRunning"}),
            (json{{"statusText", "see __qvi18n:launcherUpdateRunning"}}));
  EXPECT_EQ(patch_of(ev::LogLine{"got https://a.example/1 then http://b.example/2 ok"}),
            (json{{"logText", "got … then … ok"}}));
  // Texts composed here are not redacted.
  EXPECT_EQ(patch_of(ev::FilesCount{3, 10}), (json{{"filesCount", "Files: 3 / 10"}}));
  // The label is trimmed and keeps its address. A blank label leaves just the ready text, without
  // the separator. The number in the event does not appear in the status.
  EXPECT_EQ(shown(patch_of(ev::UpdateSourceReady{12, "  https://m.example  "})),
            (json{{"statusText", "Update server ready · https://m.example"}}));
  EXPECT_EQ(shown(patch_of(ev::UpdateSourceReady{0, " \t"})), (json{{"statusText", "Update server ready"}}));
  EXPECT_EQ(patch_of(ev::UpdateRunning{true}), (json{{"updateRunning", true}}));
  // The event holds the active address first and the preferred one second, the reverse of the
  // order in the patch.
  EXPECT_EQ(patch_of(ev::MirrorSelection{"https://a.example", ""}),
            (json{{"mirrorPreferredUrl", ""}, {"mirrorActiveUrl", "https://a.example"}}));
}

TEST(PagePatch, TheGameClientsStartIsNotedForTheWindowItsEndOnlyShown) {
  HostViewState state;
  // Both values reach the page, but only a start sets game_started in the state.
  EXPECT_EQ(event_to_patch(ev::GameRunning{false}, "en", state), (json{{"gameRunning", false}}));
  EXPECT_FALSE(state.game_started);
  EXPECT_EQ(event_to_patch(ev::GameRunning{true}, "en", state), (json{{"gameRunning", true}}));
  EXPECT_TRUE(state.game_started);
  EXPECT_EQ(patch_of(ev::LogLine{"__qvi18n:launcherGameAlreadyRunning"}, "ru"),
            (json{{"logText", "Игра уже запущена: второй экземпляр не запускается."}}));
}

TEST(PagePatch, AStatusWithAKeyIsShownInThePlayersLanguageWithItsValues) {
  // The event's own text has the wrong plural for 21; the key and values win over it. Russian and
  // Ukrainian use the singular after 21 and Russian another form after 3, while English says "21
  // files".
  const ev::StatusText need{
      "Требуется обновление: 21 файлов (3.00 MB)", "launcherUpdateNeeded", {{"count", "21"}, {"size", "3.00 MB"}}};
  const json values = {{"count", "21"}, {"size", "3.00 MB"}};
  EXPECT_EQ(patch_of(need, "ru"), (json{{"statusText", "Требуется обновление: 21 файл (3.00 MB)"},
                                        {"statusI18n", {{"key", "launcherUpdateNeeded"}, {"values", values}}}}));
  EXPECT_EQ(patch_of(need, "en")["statusText"], "Update needed: 21 files (3.00 MB)");
  // The text "x" shows that an event with a key is not shown by its words.
  EXPECT_EQ(
      patch_of(ev::StatusText{"x", "launcherUpdateNeeded", {{"count", "1"}, {"size", "1 B"}}}, "uk")["statusText"],
      "Потрібне оновлення: 1 файл (1 B)");
  EXPECT_EQ(
      patch_of(ev::StatusText{"x", "launcherUpdateNeeded", {{"count", "3"}, {"size", "1 B"}}}, "ru")["statusText"],
      "Требуется обновление: 3 файла (1 B)");
}

TEST(PagePatch, AFeedFetchedLaterReachesThePageByItsKind) {
  EXPECT_EQ(patch_of(ev::FeedDocument{"news", json::array({json{{"title", "a"}}})}),
            (json{{"newsFeedData", json::array({json{{"title", "a"}}})}}));
  EXPECT_EQ(patch_of(ev::FeedDocument{"changelog", json::object()}), (json{{"changelogFeedData", json::object()}}));
  HostViewState state;
  // Called directly because patch_of would turn the missing patch into null; a kind other than
  // news and changelog gives no patch at all.
  EXPECT_FALSE(event_to_patch(ev::FeedDocument{"other", json::object()}, "en", state).has_value());
}

TEST(PagePatch, ProgressIsClampedAndWidenedFrom32Bits) {
  // Values are held within 0 to 100, so -5 becomes 0 and 150 becomes 100; the infinities below end
  // at the same limits.
  EXPECT_EQ(patch_of(ev::Progress{-5, 150}), (json{{"fileProgress", 0.0}, {"totalProgress", 100.0}}));
  // Compared as text because a NaN does not equal itself. It passes the clamp and is written as
  // null. 33.3f shows the digits of the 32-bit value after widening, so no rounding takes place on
  // the way.
  const json p = patch_of(ev::Progress{33.3f, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(p.dump(), R"({"fileProgress":33.29999923706055,"totalProgress":null})");
  EXPECT_EQ(patch_of(ev::Progress{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}),
            (json{{"fileProgress", 100.0}, {"totalProgress", 0.0}}));
}

TEST(PagePatch, TransferLabelsSplitAtTheFirstSpeedUnit) {
  struct Case {
    std::string text, speed, downloaded;
  };
  // The cut comes right after the first "/s", and both halves are trimmed: "2 KB/s/s  rest" gives
  // "2 KB/s" and "/s  rest". Without a unit the whole text is the speed and keeps its outer
  // spaces, unless it is only white space, which gives two empty labels.
  const std::vector<Case> cases = {
      {"1.5 MB/s  10 MB / 20 MB", "1.5 MB/s", "10 MB / 20 MB"},
      {"  2 KB/s/s  rest ", "2 KB/s", "/s  rest"},
      {"  waiting  ", "  waiting  ", ""},
      {" \t ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patch_of(ev::TransferLabels{"data/a.pak", c.text}),
              (json{{"fileLabel", "data/a.pak"}, {"speedLabel", c.speed}, {"downloadedLabel", c.downloaded}}))
        << c.text;
  }
}

// The download dialog of a new launcher build.
TEST(PagePatch, SelfUpdateProgress) {
  // The event holds active, bytes done and the total, if known. 1536 of 4096 is 37.5 percent; 9000
  // of 4096 stops at 100 while the text keeps the real 8.79 KB. A total of 0 counts as unknown,
  // like no total, so the percent is null. An inactive event sends nothing but the flag.
  const struct {
    ev::SelfUpdateProgress event;
    json patch;
  } cases[] = {
      {{true, 0, std::nullopt}, {{"active", true}, {"percent", nullptr}, {"text", "0 B downloaded"}}},
      {{true, 1536, 4096}, {{"active", true}, {"percent", 37.5}, {"text", "1.50 KB of 4.00 KB downloaded"}}},
      {{true, 9000, 4096}, {{"active", true}, {"percent", 100.0}, {"text", "8.79 KB of 4.00 KB downloaded"}}},
      {{true, 10, 0}, {{"active", true}, {"percent", nullptr}, {"text", "10 B downloaded"}}},
      {{false, 4096, 4096}, {{"active", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(patch_of(c.event)), (json{{"selfUpdate", c.patch}})) << c.patch.dump();
  }
  EXPECT_EQ(patch_of(ev::SelfUpdateProgress{true, 1536, 4096}, "ru")["selfUpdate"]["text"],
            "Загружено 1.50 KB из 4.00 KB");
}

TEST(PagePatch, Dialogs) {
  HostViewState state;
  // The changelog here is only spaces, so the message has no second line. The offer is still
  // stored unchanged, spaces included.
  const UpdaterVersionInfo offer{"2.0.0", "https://u.example/l.exe", "ab", "  ", "https://u.example"};
  json p = patch_of(ev::SelfUpdateAvailable{offer}, state);
  EXPECT_EQ(p["modal"]["message"], "A new version 2.0.0 is available.");
  EXPECT_EQ(p["modal"]["primary"], i18n::translate("en", "updateLauncherButton"));
  EXPECT_EQ(p["modal"]["secondary"], i18n::translate("en", "launcherLater"));
  EXPECT_TRUE(p["modal"]["visible"].get<bool>());
  EXPECT_EQ(state.pending_offer, offer);
  EXPECT_TRUE(state.self_update_dialog_open);

  UpdaterVersionInfo with_log = offer;
  with_log.changelog = "- faster\n- safer";
  // A newer offer replaces the stored one, and its changelog follows the message after a line
  // feed.
  p = patch_of(ev::SelfUpdateAvailable{with_log}, state);
  EXPECT_EQ(p["modal"]["message"], "A new version 2.0.0 is available.\n- faster\n- safer");
  EXPECT_EQ(state.pending_offer, with_log);

  // Another dialog takes the place of the offer's: the open flag goes, but the offer itself stays
  // stored until a run ends. An absent hint becomes an empty string, and without a second button
  // that field is null.
  p = patch_of(ev::ShowMessage{"T", "M", std::nullopt}, state);
  EXPECT_EQ(shown(p), (json{{"modal",
                             {{"visible", true},
                              {"title", "T"},
                              {"message", "M"},
                              {"hint", ""},
                              {"primary", "OK"},
                              {"secondary", nullptr}}}}));
  EXPECT_FALSE(state.self_update_dialog_open);
  EXPECT_EQ(state.pending_offer, with_log);

  EXPECT_EQ(patch_of(ev::HomeHeroServers{json{{"servers", json::array({1, 2})}}}),
            (json{{"homeHeroServers", {{"servers", {1, 2}}}}}));
  // The page gets a general translated message; the reason "timeout" is not part of the patch.
  EXPECT_EQ(patch_of(ev::HomeHeroServersFailed{"timeout"}),
            (json{{"homeHeroServers",
                   {{"fetchError", true}, {"message", i18n::translate("en", "launcherHeroServersUnavailable")}}}}));
}

TEST(PagePatch, RunEndsResetTheViewAndTheOffer) {
  // Set up before the events so that the messages they write to the GUI log are caught for the
  // checks at the end.
  test::LogCapture logs(log::kGui);
  const UpdaterVersionInfo offer{"2.0.0", "u", "s", "", "b"};
  HostViewState state;
  // Gives the end of the run something to clear: one row in the table, marked as not yet sent.
  state.active_files["a"] = {"a", "1 / 2", "1/s", 50};
  state.active_dirty = true;
  state.pending_offer = offer;
  state.self_update_dialog_open = true;

  // The self-update dialog is on screen: its offer survives a finished run.
  json p = patch_of(ev::UpdateCompleted{}, state);
  const std::string done = i18n::translate("en", "launcherPatchComplete");
  EXPECT_EQ(shown(p), (json{{"statusText", done},
                            {"logText", done},
                            {"fileLabel", ""},
                            {"speedLabel", ""},
                            {"downloadedLabel", ""},
                            {"fileProgress", 100.0},
                            {"totalProgress", 100.0},
                            {"activeFiles", json::array()},
                            {"updateRunning", false},
                            {"runOutcome", "completed"}}));
  // The patch already carries an empty activeFiles, so the rows and the dirty flag are cleared
  // together and no table has to follow.
  EXPECT_TRUE(state.active_files.empty());
  EXPECT_FALSE(state.active_dirty);
  EXPECT_EQ(state.pending_offer, offer);

  // One error gives two texts. The log text is trimmed and redacted but keeps its inner line break
  // and full length; the status is folded to one line and clipped as well.
  p = patch_of(ev::UpdateFailed{"  fetch https://m.example/x failed\r\n" + std::string(200, 'z')}, state);
  EXPECT_EQ(p["logText"], "fetch … failed\r\n" + std::string(200, 'z'));
  // 83 characters: the 15 of "fetch … failed " and 68 letters.
  EXPECT_EQ(p["statusText"], "Error: fetch … failed " + std::string(68, 'z') + "…");
  EXPECT_EQ(p["fileProgress"], 0.0);
  EXPECT_EQ(p["runOutcome"], "failed");
  // The failed run leaves the offer alone too, since its dialog is still the one marked open.
  EXPECT_EQ(state.pending_offer, offer);

  p = patch_of(ev::UpdateCancelled{}, state);
  EXPECT_EQ(p["statusText"], "Update paused: what was downloaded is kept and the next update goes on from there");
  EXPECT_EQ(p["logText"], p["statusText"]);
  EXPECT_EQ(p["runOutcome"], "cancelled");

  // Once another dialog replaced it, a run's end drops the offer.
  patch_of(ev::ShowMessage{"T", "M", "H"}, state);
  // White space alone counts as no error text: the status says so, and the log text is empty.
  p = patch_of(ev::UpdateFailed{" \r\n "}, state);
  EXPECT_EQ(p["statusText"], "Unknown error");
  EXPECT_EQ(p["logText"], "");
  EXPECT_FALSE(state.pending_offer);

  // Completion and cancellation are written at info level, the two failures at error level. Those
  // entries hold the error as it came, before trimming and redaction, which explains the three
  // spaces after the colon below.
  EXPECT_EQ(logs.texts(spdlog::level::info),
            (std::vector<std::string>{"Обновление завершено успешно", "Обновление отменено пользователем"}));
  EXPECT_EQ(logs.texts(spdlog::level::err).size(), 2u);
  EXPECT_TRUE(logs.contains("Ошибка обновления:   fetch https://m.example/x failed", spdlog::level::err));
}

TEST(PagePatch, MirrorFailureOffersTheMirrors) {
  test::LogCapture logs(log::kGui);
  HostViewState state;
  // The offer's dialog is open here, as in the test above, but the outcome differs: this failure
  // shows a dialog of its own, so it replaces the offer's and the offer is dropped.
  state.pending_offer = UpdaterVersionInfo{"2.0.0", "u", "s", "", "b"};
  state.self_update_dialog_open = true;
  state.active_files["a"] = {"a", "", "", 1};
  const std::vector<UpdateMirrorEntry> mirrors = {{"Main", "https://a.example"}, {"Backup", "https://b.example"}};
  const json p = patch_of(ev::MirrorFailure{" no route to https://a.example/m.json ", mirrors}, state, "ru");
  EXPECT_EQ(p["logText"], "no route to …");
  EXPECT_EQ(p["statusText"], "Ошибка: no route to …");
  EXPECT_EQ(p["activeFiles"], json::array());
  // The message is the translated intro, a blank line and the redacted error. The choices keep
  // their full addresses, unlike the error text.
  EXPECT_EQ(
      shown(p["modal"]),
      (json{{"visible", true},
            {"title", i18n::translate("ru", "launcherMirrorErrorTitle")},
            {"message", i18n::translate("ru", "launcherMirrorErrorIntro") + "\n\nno route to …"},
            {"hint", ""},
            {"primary", "ОК"},
            {"secondary", nullptr},
            {"mirrorChoices",
             {{{"name", "Main"}, {"url", "https://a.example"}}, {{"name", "Backup"}, {"url", "https://b.example"}}}}}));
  EXPECT_FALSE(state.pending_offer);
  EXPECT_FALSE(state.self_update_dialog_open);
  EXPECT_TRUE(state.active_files.empty());
  EXPECT_TRUE(logs.contains("Ошибка обновления (предложение сменить VPS):  no route to https://a.example/m.json ",
                            spdlog::level::err));
}

TEST(PagePatch, ActiveDownloadsTable) {
  HostViewState state;
  // A start also makes a row in the table. The row is not part of this patch, because the table is
  // sent once at the end of a tick.
  EXPECT_EQ(patch_of(ev::FileStarted{"data/a.pak", "Main"}, state),
            (json{{"logText", "Downloading from Main: data/a.pak"}}));
  // Progress only changes the row and marks the table, so there is no patch. The percent is held
  // within 0 to 100, here from 250 to 100.
  EXPECT_FALSE(event_to_patch(ev::ActiveFileProgress{"data/a.pak", "1 / 4 MB", "2 MB/s", 250}, "en", state));
  // Checked first because operator[] below would add a missing row instead of failing.
  ASSERT_TRUE(state.active_files.contains("data/a.pak"));
  EXPECT_EQ(state.active_files["data/a.pak"].percent, 100.0f);
  // A second start keeps the row's progress.
  state.active_dirty = false;
  patch_of(ev::FileStarted{"data/a.pak", "Main"}, state);
  EXPECT_TRUE(state.active_dirty);
  EXPECT_EQ(state.active_files["data/a.pak"].downloaded_text, "1 / 4 MB");
  // Progress for an unknown path makes its row.
  EXPECT_FALSE(event_to_patch(ev::ActiveFileProgress{"b", "", "", -3}, "en", state));
  EXPECT_EQ(state.active_files["b"].percent, 0.0f);
  // Removes the row without a patch. Finishing a path that has no row changes nothing, so only "b"
  // is left.
  EXPECT_FALSE(event_to_patch(ev::FileFinished{"data/a.pak"}, "en", state));
  EXPECT_FALSE(event_to_patch(ev::FileFinished{"never-started"}, "en", state));
  EXPECT_EQ(state.active_files.size(), 1u);
}

TEST(PagePatch, DrainFoldsATickThenSendsTheSortedTable) {
  auto [tx, rx] = make_channel<HostEvent>();
  HostViewState state;
  // The paths are out of order on purpose, to show that the table is sorted when it is sent.
  for (const char* path : {"b", "a/x", "é", "a", "Z"}) tx.send(ev::FileStarted{path, "S"});
  tx.send(ev::ActiveFileProgress{"a", "1 / 2", "3 KB/s", 33.3f});
  tx.send(ev::StatusText{"last"});
  std::vector<std::string> scripts;
  // The result counts events taken, not scripts: five starts, one progress and one status make 7,
  // sent as three scripts.
  EXPECT_EQ(drain_host_events(rx, "en", state, [&](const std::string& s) { scripts.push_back(s); }), 7u);
  ASSERT_EQ(scripts.size(), 3u);
  // The status was sent last but comes first, because within a tick the patches follow a fixed
  // order of kinds.
  EXPECT_EQ(script_json(scripts[0]), (json{{"statusText", "last"}}));
  EXPECT_EQ(script_json(scripts[1])["logText"],
            "Downloading from S: b\nDownloading from S: a/x\nDownloading from S: é\nDownloading from S: a\n"
            "Downloading from S: Z");
  const json rows = script_json(scripts[2])["activeFiles"];
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r["path"]);
  // Sorted by bytes, not by a language's rules: the capital Z comes before "a", and "é" comes last
  // because its first UTF-8 byte is above the ASCII letters.
  EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "a/x", "b", "é"}));
  EXPECT_EQ(rows[1].dump(),
            R"({"downloaded_text":"1 / 2","path":"a","percent":33.29999923706055,"speed_text":"3 KB/s"})");
  EXPECT_FALSE(state.active_dirty);

  // Nothing changed: no script at all.
  scripts.clear();
  // The channel is empty and the table is no longer marked, so the callback is not called.
  EXPECT_EQ(drain_host_events(rx, "en", state, [&](const std::string& s) { scripts.push_back(s); }), 0u);
  EXPECT_TRUE(scripts.empty());
}

TEST(PagePatch, DrainTakesEveryWaitingEventInOneTick) {
  auto [tx, rx] = make_channel<HostEvent>();
  HostViewState state;
  // Progress for one file folds into one row that keeps the latest value: the last i is 4999, and
  // 4999 % 100 is 99.
  for (int i = 0; i < 5000; ++i) tx.send(ev::ActiveFileProgress{"f", "", "", static_cast<float>(i % 100)});
  std::vector<std::string> scripts;
  const auto record = [&](const std::string& s) { scripts.push_back(s); };
  EXPECT_EQ(drain_host_events(rx, "en", state, record), 5000u);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(script_json(scripts[0])["activeFiles"][0]["percent"], 99.0);
  EXPECT_EQ(drain_host_events(rx, "en", state, record), 0u);
  // These are highest values over the ticks so far, so the empty tick just before does not lower
  // them.
  EXPECT_EQ(state.drain.most_events_per_tick, 5000u);
  EXPECT_EQ(state.drain.most_scripts_per_tick, 1u);
}

// The scripts of one tick, as JSON patches.
std::vector<json> tick_of(std::vector<HostEvent> events, HostViewState& state) {
  // Hands the events straight to tick_scripts, without a channel. The state stays with the caller,
  // so rows and flags can be checked or carried into another tick.
  std::vector<json> out;
  for (const auto& s : tick_scripts(std::deque<HostEvent>(events.begin(), events.end()), "en", state))
    out.push_back(script_json(s));
  return out;
}

TEST(PagePatch, ATickFoldsStateAndKeepsDistinctEventsInTheirPlace) {
  const std::string done = i18n::translate("en", "launcherPatchComplete");
  const std::string cancelled = i18n::translate("en", "statusPaused");
  // The whole patch of a completed run. It sets progress, labels and table at once, which is why
  // no older state may be sent after it.
  const json reset_done = {
      {"statusText", done},     {"logText", done},          {"fileLabel", ""},        {"speedLabel", ""},
      {"downloadedLabel", ""},  {"fileProgress", 100.0},    {"totalProgress", 100.0}, {"activeFiles", json::array()},
      {"updateRunning", false}, {"runOutcome", "completed"}};
  struct Case {
    const char* name;
    std::vector<HostEvent> events;
    std::vector<json> scripts;
  };
  // Between two splitting events, state keeps its latest value and goes out by kind: running flag,
  // mirrors, status, log, progress, transfer labels, file count, and the table at the end. The end
  // of a run or a dialog first flushes what came before it, then is sent itself; later events
  // start a new group. A source-ready event shares the status with StatusText, so the later of the
  // two wins, and a loaded server list replaces an earlier failure.
  const std::vector<Case> cases = {
      {"superseded state folds into its latest value, one patch per kind",
       {ev::UpdateRunning{true}, ev::StatusText{"a"}, ev::Progress{1, 2}, ev::TransferLabels{"f1", "1 B/s  1 B / 9 B"},
        ev::FilesCount{0, 9}, ev::StatusText{"b"}, ev::Progress{3, 4}, ev::TransferLabels{"f2", "2 B/s  2 B / 9 B"},
        ev::FilesCount{1, 9}, ev::UpdateSourceReady{5, "Main"}, ev::MirrorSelection{"u1", ""},
        ev::MirrorSelection{"u2", "u2"}, ev::HomeHeroServersFailed{"x"}, ev::HomeHeroServers{json{{"rows", 1}}}},
       {{{"updateRunning", true}},
        {{"mirrorPreferredUrl", "u2"}, {"mirrorActiveUrl", "u2"}},
        {{"statusText", "Update server ready · Main"}},
        {{"fileProgress", 3.0}, {"totalProgress", 4.0}},
        {{"fileLabel", "f2"}, {"speedLabel", "2 B/s"}, {"downloadedLabel", "2 B / 9 B"}},
        {{"filesCount", "Files: 1 / 9"}},
        {{"homeHeroServers", {{"rows", 1}}}}}},
      {"log lines stay, in order, in one patch",
       {ev::LogLine{"one"}, ev::StatusText{"s"}, ev::FileStarted{"p", "M"}, ev::LogLine{"see https://m.example/x"},
        ev::FileFinished{"p"}, ev::LogLine{"one"}},
       {{{"statusText", "s"}},
        {{"logText", "one\nDownloading from M: p\nsee …\none"}},
        {{"activeFiles", json::array()}}}},
      {"completion comes after the state before it, never with older progress after it",
       {ev::Progress{50, 99}, ev::LogLine{"last file"}, ev::ActiveFileProgress{"p", "", "", 90}, ev::Progress{100, 100},
        ev::UpdateCompleted{}, ev::UpdateRunning{false}},
       {{{"logText", "last file"}},
        {{"fileProgress", 100.0}, {"totalProgress", 100.0}},
        {{"activeFiles", {{{"path", "p"}, {"percent", 90.0}, {"downloaded_text", ""}, {"speed_text", ""}}}}},
        reset_done,
        {{"updateRunning", false}}}},
      {"a failure splits the tick: the state after it is sent after it",
       {ev::Progress{10, 10}, ev::UpdateFailed{"disk full"}, ev::StatusText{"again"}, ev::Progress{0, 1}},
       {{{"fileProgress", 10.0}, {"totalProgress", 10.0}},
        {{"statusText", "Error: disk full"},
         {"logText", "disk full"},
         {"fileLabel", ""},
         {"speedLabel", ""},
         {"downloadedLabel", ""},
         {"fileProgress", 0.0},
         {"totalProgress", 0.0},
         {"activeFiles", json::array()},
         {"updateRunning", false},
         {"runOutcome", "failed"}},
        {{"statusText", "again"}},
        {{"fileProgress", 0.0}, {"totalProgress", 1.0}}}},
      {"every dialog is sent, in order",
       {ev::ShowMessage{"A", "a", std::nullopt}, ev::StatusText{"between"}, ev::ShowMessage{"B", "b", "h"},
        ev::UpdateCancelled{}},
       {{{"modal",
          {{"visible", true},
           {"title", "A"},
           {"message", "a"},
           {"hint", ""},
           {"primary", "OK"},
           {"secondary", nullptr}}}},
        {{"statusText", "between"}},
        {{"modal",
          {{"visible", true},
           {"title", "B"},
           {"message", "b"},
           {"hint", "h"},
           {"primary", "OK"},
           {"secondary", nullptr}}}},
        {{"statusText", cancelled},
         {"logText", cancelled},
         {"fileLabel", ""},
         {"speedLabel", ""},
         {"downloadedLabel", ""},
         {"fileProgress", 0.0},
         {"totalProgress", 0.0},
         {"activeFiles", json::array()},
         {"updateRunning", false},
         {"runOutcome", "cancelled"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so rows left by one case can't appear in the next one's table.
    HostViewState state;
    std::vector<json> scripts = tick_of(c.events, state);
    for (auto& script : scripts) script = shown(std::move(script));
    // Compares whole lists, so an extra, missing or reordered script fails as well as a wrong
    // value.
    EXPECT_EQ(scripts, c.scripts);
  }
}

TEST(PagePatch, ATickKeepsTheLastLinesThePageShows) {
  std::vector<HostEvent> events;
  for (std::size_t i = 0; i < kPageLogLines + 5; ++i) events.push_back(ev::LogLine{"line " + std::to_string(i)});
  HostViewState state;
  const auto scripts = tick_of(events, state);
  ASSERT_EQ(scripts.size(), 1u);
  const std::string text = scripts[0]["logText"];
  EXPECT_TRUE(text.starts_with("line 5\nline 6\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\nline " + std::to_string(kPageLogLines + 4)));
  // The lines are joined, not ended, by line feeds, so there is one fewer than there are lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kPageLogLines - 1));
}

TEST(PagePatch, ATickOfAParallelDownloadSendsABoundedNumberOfScripts) {
  // 14 transfers, 2,000 files: every kind of download event in one tick.
  std::vector<HostEvent> events;
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "data/f" + std::to_string(i);
    events.push_back(ev::StatusText{"status " + path});
    events.push_back(ev::FileStarted{path, "Main"});
    events.push_back(ev::TransferLabels{path, "1 MB/s  1 MB / 2 MB"});
    events.push_back(ev::Progress{50, float(i) / 20});
    events.push_back(ev::ActiveFileProgress{path, "1 / 2", "1/s", 50});
    events.push_back(ev::LogLine{"log " + path});
    // Each file ends 14 rounds after it started, so the table holds a moving window. The last
    // finish is for file 1985, which leaves 1986 to 1999: 14 rows.
    if (i >= 14) events.push_back(ev::FileFinished{"data/f" + std::to_string(i - 14)});
    events.push_back(ev::FilesCount{i, 2000});
  }
  HostViewState state;
  const auto scripts = tick_of(events, state);
  // The 15,986 events come down to one script each for status, log, progress, transfer labels,
  // file count and table. The number depends on the kinds of event, not on the number of files.
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_EQ(scripts[0]["statusText"], "status data/f1999");
  EXPECT_EQ(scripts[5]["activeFiles"].size(), 14u);
  EXPECT_EQ(scripts[4]["filesCount"], "Files: 1999 / 2000");
}

TEST(PagePatch, ScriptsSurviveInvalidUtf8) {
  // The byte FF can't occur in UTF-8, and the JSON library's default is to throw on it when
  // writing. The script must still come out, with the replacement character U+FFFD in its place.
  const std::string s = patch_script(json{{"logText", std::string("bad \xFF byte")}});
  EXPECT_EQ(s, "window.LauncherUI.applyPatch({\"logText\":\"bad \xEF\xBF\xBD byte\"});");
}

// The time left beside the speed: "—" until the estimate means something,
// then the rest at the smoothed rate; a run's end starts it over.
TEST(PagePatch, TimeLeftBesideTheSpeed) {
  HostViewState state;
  const std::uint64_t MB = 1 << 20;
  // One state is shared by the calls, because the estimate is built from earlier samples. Each
  // sample is the seconds passed and the bytes done, out of 100 MB.
  const auto labels = [&](double sec, std::uint64_t done) {
    return patch_of(ev::TransferLabels{"a.pak", "1 MB/s  x / y", done, 100 * MB, sec}, state);
  };
  // The samples at 0 and 1 second are too few for an estimate, so the label shows a dash.
  EXPECT_EQ(labels(0, 0)["timeLeftLabel"], "\u2014");
  EXPECT_EQ(labels(1, MB)["timeLeftLabel"], "\u2014");
  json last;
  // One MB per second: after 10 seconds 90 MB are left, which is 90 seconds, shown as 1:30.
  for (int s = 2; s <= 10; ++s) last = labels(s, static_cast<std::uint64_t>(s) * MB);
  EXPECT_EQ(last["timeLeftLabel"], "1:30");
  (void)patch_of(ev::UpdateCompleted{}, state);
  EXPECT_EQ(labels(11, 11 * MB)["timeLeftLabel"], "\u2014") << "a new run starts over";
  // Labels without byte counts (the reset at a run's start) carry no time left.
  EXPECT_FALSE(patch_of(ev::TransferLabels{"", ""}, state).contains("timeLeftLabel"));
  // While the run waits for the network the last speed and estimate go.
  for (int s = 12; s <= 20; ++s) (void)labels(s, static_cast<std::uint64_t>(s) * MB);
  const json waiting = patch_of(
      ev::StatusText{"Ожидание сети", "launcherWaitingForNetwork", {{"seconds", "4"}, {"minutes", "10"}}}, state);
  // The default "missing" tells a field that is absent from one that is sent empty.
  EXPECT_EQ(waiting.value("speedLabel", "missing"), "");
  EXPECT_EQ(waiting.value("timeLeftLabel", "missing"), "\u2014");
  // Other statuses leave the speed alone; the waiting status above is the one that clears it.
  EXPECT_FALSE(patch_of(ev::StatusText{"Проверка файлов..."}, state).contains("speedLabel"));
}

}  // namespace
}  // namespace launcher::gui

namespace launcher::gui {
namespace {

// Errors and statuses written in Russian reach the page in the player's
// language, with the key the page shows them again from at a switch.
TEST(PagePatch, ALauncherErrorIsShownInThePlayersLanguageWithItsKey) {
  // The error comes as Russian words without a key. It is recognised by its wording, its numbers
  // become values, and the sentence is built again from the key, so even the Russian status
  // differs: "1 файла" instead of "1 файлов".
  const std::string error = "Не удалось скачать 1 из 1 файлов";
  struct Case {
    const char* lang;
    const char* status;
  };
  const Case cases[] = {
      {"ru", "Ошибка: Не удалось скачать 1 из 1 файла"},    {"uk", "Помилка: Не вдалося завантажити 1 з 1 файлу"},
      {"en", "Error: Could not download 1 of 1 file"},      {"el", "Σφάλμα: Δεν ήταν δυνατή η λήψη 1 από 1 αρχείο"},
      {"es", "Error: No se pudo descargar 1 de 1 archivo"}, {"pt", "Erro: Não foi possível baixar 1 de 1 arquivo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    HostViewState state;
    const json p = patch_of(ev::UpdateFailed{error}, state, c.lang);
    EXPECT_EQ(p["statusText"], c.status);
    // The log keeps the launcher's own words.
    EXPECT_EQ(p["logText"], error);
    // The error is a keyed text inside the values of another keyed text, so both the prefix and
    // the error can change language. The clip of 84 is the length limit that error_status applies.
    EXPECT_EQ(p["statusI18n"], (json{{"key", "statusError"},
                                     {"values",
                                      {{"error",
                                        {{"key", "launcherMsgDownloadFailed"},
                                         {"values", {{"failed", "1"}, {"count", "1"}}},
                                         {"clip", 84}}}}}}));
  }
  // A detail is a value, its addresses redacted like the text; a text without a key is sent as it is.
  HostViewState state;
  // Only the known beginning is translated; what follows the colon is the detail. Redaction runs
  // to the next white space, so the closing bracket after the address goes with it.
  json p = patch_of(ev::UpdateFailed{"Ошибка загрузки манифеста: 503 Service Unavailable (https://a.example/m)"}, state,
                    "el");
  EXPECT_EQ(p["statusText"], "Σφάλμα: Δεν ήταν δυνατή η λήψη του manifest: 503 Service Unavailable (…");
  EXPECT_EQ(p["statusI18n"]["values"]["error"]["values"], (json{{"detail", "503 Service Unavailable (…"}}));
  // Words that match no known message are kept as plain text. The prefix is still translated, so
  // only that part changes at a language switch.
  p = patch_of(ev::UpdateFailed{"disk on fire"}, state, "el");
  EXPECT_EQ(p["statusText"], "Σφάλμα: disk on fire");
  EXPECT_EQ(p["statusI18n"]["values"]["error"], (json{{"text", "disk on fire"}, {"clip", 84}}));
  // A blank error has its own key and no values, not the prefix with an empty error.
  p = patch_of(ev::UpdateFailed{" \n "}, state, "es");
  EXPECT_EQ(p["statusI18n"], (json{{"key", "unknownError"}, {"values", json::object()}}));
}

TEST(PagePatch, StatusesWithoutAKeyGetTheirsFromTheirWords) {
  struct Case {
    ev::StatusText event;
    const char* lang;
    json want;
  };
  // The first two events carry only words, and their keys are found from those. The third brings
  // its own key and values, which decide the text. The last one matches nothing, so it is sent as
  // it is and without statusI18n.
  const Case cases[] = {
      {{"Все файлы актуальны"},
       "es",
       {{"statusText", "Todos los archivos están actualizados"},
        {"statusI18n", {{"key", "launcherMsgAllUpToDate"}, {"values", json::object()}}}}},
      {{"Отмена обновления..."},
       "el",
       {{"statusText", "Παύση της ενημέρωσης..."},
        {"statusI18n", {{"key", "launcherMsgCancelling"}, {"values", json::object()}}}}},
      {{"Проверка: x", "launcherFileCheckingStatus", {{"server", "Main"}, {"path", "a.pak"}}},
       "en",
       {{"statusText", "Checking from Main: a.pak..."},
        {"statusI18n", {{"key", "launcherFileCheckingStatus"}, {"values", {{"server", "Main"}, {"path", "a.pak"}}}}}}},
      {{"Просто слова"}, "en", {{"statusText", "Просто слова"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event.text);
    EXPECT_EQ(patch_of(c.event, c.lang), c.want);
  }
}

TEST(PagePatch, AServerThatDidNotAnswerIsNotCalledReady) {
  // The third field says whether a server answered; without it the event counts as answered. The
  // label is a value of the sentence here, so each language can place it where it fits.
  EXPECT_EQ(
      patch_of(ev::UpdateSourceReady{0, "Primary", false}),
      (json{{"statusText", "No update server answered · trying Primary"},
            {"statusI18n", {{"key", "launcherNoUpdateServerAnsweredTrying"}, {"values", {{"label", "Primary"}}}}}}));
  EXPECT_EQ(patch_of(ev::UpdateSourceReady{0, "Primary", false}, "ru")["statusText"],
            "Ни один сервер обновлений не ответил · пробуем Primary");
  // A blank label picks a different sentence, one without a place for a name.
  EXPECT_EQ(patch_of(ev::UpdateSourceReady{0, " ", false}, "el")["statusText"],
            "Κανένας διακομιστής ενημερώσεων δεν απάντησε");
  // The status is sent as parts with a joiner: the keyed part is translated again at a language
  // switch, the server's name stays as it is.
  EXPECT_EQ(patch_of(ev::UpdateSourceReady{40, "Primary"}),
            (json{{"statusText", "Update server ready · Primary"},
                  {"statusI18n",
                   {{"parts", json::array({json{{"key", "launcherUpdateSourceReady"}, {"values", json::object()}},
                                           json{{"text", "Primary"}}})},
                    {"joiner", " · "}}}}));
}

TEST(PagePatch, DialogsCarryTheKeysOfTheirTexts) {
  HostViewState state;
  const std::vector<UpdateMirrorEntry> mirrors = {{"Main", "https://a.example"}, {"Backup", "https://b.example"}};
  json p = patch_of(ev::MirrorFailure{"Ошибка чтения манифеста: нет ответа", mirrors}, state, "pt");
  // The intro and the known start of the error are translated, while the detail after the colon
  // keeps its own words.
  EXPECT_EQ(p["modal"]["message"],
            i18n::translate("pt", "launcherMirrorErrorIntro") + "\n\nNão foi possível ler o manifesto: нет ответа");
  EXPECT_EQ(p["modal"]["i18n"]["title"], (json{{"key", "launcherMirrorErrorTitle"}, {"values", json::object()}}));
  EXPECT_EQ(
      p["modal"]["i18n"]["message"],
      (json{{"parts", json::array({json{{"key", "launcherMirrorErrorIntro"}, {"values", json::object()}},
                                   json{{"key", "launcherMsgManifestRead"}, {"values", {{"detail", "нет ответа"}}}}})},
            {"joiner", "\n\n"}}));

  // The title and hint come already translated, with their keys in the fourth and fifth fields.
  // The message has no key, so it is recognised by its Russian words and gets both a translation
  // and a key.
  p = patch_of(
      ev::ShowMessage{i18n::translate("es", "launcherUpdaterFailedTitle"), "Обновление лаунчера уже загружается",
                      i18n::translate("es", "launcherUpdaterFailedHint"), "launcherUpdaterFailedTitle",
                      "launcherUpdaterFailedHint"},
      state, "es");
  EXPECT_EQ(p["modal"]["message"], "La actualización del launcher ya se está descargando");
  EXPECT_EQ(p["modal"]["i18n"]["title"], (json{{"key", "launcherUpdaterFailedTitle"}, {"values", json::object()}}));
  EXPECT_EQ(p["modal"]["i18n"]["hint"], (json{{"key", "launcherUpdaterFailedHint"}, {"values", json::object()}}));
  EXPECT_EQ(p["modal"]["i18n"]["message"], (json{{"key", "launcherMsgSelfUpdateBusy"}, {"values", json::object()}}));

  // Here the message brings its own key and values, and addresses inside the values are redacted.
  // The empty hint key means the hint has no keyed form, so i18n leaves it out although the hint
  // has text.
  p = patch_of(
      ev::ShowMessage{"T", "M", "H", "settingsTitle", "", "autosaveError", {{"error", "disk https://x.example/a"}}},
      state, "en");
  EXPECT_EQ(p["modal"]["i18n"]["message"], (json{{"key", "autosaveError"}, {"values", {{"error", "disk …"}}}}));
  EXPECT_FALSE(p["modal"]["i18n"].contains("hint"));

  UpdaterVersionInfo offer{"2.0.0", "u", "s", "- faster", "b"};
  p = patch_of(ev::SelfUpdateAvailable{offer}, state, "uk");
  // Only the sentence with the version has a key; the changelog follows as plain text and stays in
  // the language it was written in.
  EXPECT_EQ(
      p["modal"]["i18n"]["message"],
      (json{{"parts", json::array({json{{"key", "launcherSelfUpdateChangelog"}, {"values", {{"version", "2.0.0"}}}},
                                   json{{"text", "- faster"}}})},
            {"joiner", "\n"}}));
  EXPECT_EQ(p["modal"]["i18n"]["secondary"], (json{{"key", "launcherLater"}, {"values", json::object()}}));
  // The sizes are sent as formatted strings, so a language switch changes the sentence around them
  // but not the numbers.
  EXPECT_EQ(patch_of(ev::SelfUpdateProgress{true, 1536, 4096})["selfUpdate"]["i18n"],
            (json{{"key", "launcherSelfUpdateProgress"}, {"values", {{"done", "1.50 KB"}, {"total", "4.00 KB"}}}}));
}

}  // namespace
}  // namespace launcher::gui
