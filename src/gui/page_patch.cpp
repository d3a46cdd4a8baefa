/*
 * Turns host events into the scripts that patch the page. event_to_patch maps one event to a JSON
 * patch and updates HostViewState on the way; TickFold runs a batch through it, keeping the latest
 * patch of a foldable kind and gathering log lines. drain_host_events is the outer step: it
 * empties the queue, evaluates the scripts in order and keeps the drain counts. Texts with a known
 * key travel both translated and as a form the page can translate again. The table of active files
 * lives in the state and is sent when marked dirty.
 */
#include "gui/page_patch.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/i18n.h"
#include "core/log.h"
#include "core/message_keys.h"
#include "core/messages.h"
#include "core/overloaded.h"
#include "core/text.h"
#include "gui/event_folding.h"
#include "patcher/hashing.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

constexpr std::string_view kEllipsis = "…";
// Counted in characters, not bytes, with the ellipsis included. The page gets the same limit as
// "clip" in an error's form.
constexpr std::size_t kMaxStatusChars = 84;

std::string t(std::string_view language, std::string_view key, const i18n::Vars& vars = {}) {
  return i18n::translate(language, key, vars);
}

// A percentage as the page gets it: clamped to 0..100, the 32-bit value
// widened as it is; NaN becomes null.
json percent_value(float percent) {
  // Infinities come out of the clamp as 0 or 100, but NaN passes through it because comparisons
  // with NaN are false. The test below therefore catches NaN alone.
  const float clamped = std::clamp(percent, 0.0f, 100.0f);
  if (!std::isfinite(clamped)) return nullptr;
  return static_cast<double>(clamped);
}

bool is_address_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. Counting the other bytes
// therefore counts characters.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the first `count` characters of `s` (all of it when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  // Stops at the first byte of the character after the last one wanted, so a cut cannot fall
  // inside a character. For "aяb" and a count of 2 it returns 3: one byte for "a" and two for "я".
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if (is_continuation_byte(s[i])) continue;
    if (seen++ == count) break;
  }
  return i;
}

std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation_byte(c); }));
}

ActiveFile fresh_row(const std::string& path) {
  ActiveFile row;
  row.path = path;
  return row;
}

std::string page_text(std::string_view language, std::string_view text) {
  // Redaction comes last, so an address brought in by resolving the marker is hidden as well.
  return redact_addresses(i18n::resolve_marker(language, text));
}

// A text by key as the page gets it: {"key", "values"}, each value with its
// addresses redacted. The page translates it again at a language switch.
json keyed_json(const i18n::KeyedText& k) {
  // Starts as an object, so that a text without values sends {} and not null.
  json values = json::object();
  for (const auto& [name, value] : k.values) values[name] = redact_addresses(value);
  return {{"key", k.key}, {"values", std::move(values)}};
}

// Redacts the values just as keyed_json does, so the text shown now agrees with the form sent
// beside it.
std::string keyed_string(std::string_view language, const i18n::KeyedText& k) {
  i18n::Vars values;
  for (const auto& [name, value] : k.values) values.emplace_back(name, redact_addresses(value));
  return t(language, k.key, values);
}

// The form of a text that has no key to translate by.
json literal_json(std::string text) { return {{"text", std::move(text)}}; }

// Several texts joined into one.
json parts_json(json parts, std::string_view joiner) { return {{"parts", std::move(parts)}, {"joiner", joiner}}; }

// A status patch: the text shown now and, when it has a key, how to show it again.
json status_patch(std::string text, std::optional<json> i18n_form) {
  json patch = {{"statusText", std::move(text)}};
  if (i18n_form) patch["statusI18n"] = std::move(*i18n_form);
  return patch;
}

// Empties the active-downloads table and shows the idle state; `outcome` ("completed", "failed"
// or "cancelled") tells the page which control comes next.
json reset_patch(HostViewState& state, std::string_view outcome, std::string status, std::string log_text,
                 float progress) {
  state.active_files.clear();
  state.time_left.reset();
  // The patch below already carries the empty table; with the flag left set, the next flush would
  // send it a second time.
  state.active_dirty = false;
  return {{"statusText", std::move(status)},
          {"logText", std::move(log_text)},
          {"fileLabel", ""},
          {"speedLabel", ""},
          {"downloadedLabel", ""},
          {"fileProgress", percent_value(progress)},
          {"totalProgress", percent_value(progress)},
          {"activeFiles", json::array()},
          {"updateRunning", false},
          {"runOutcome", outcome}};
}

// The error in the player's language and in the page's form (its key, else the text itself).
struct ErrorTexts {
  std::string shown;
  json form;
};

ErrorTexts error_texts(std::string_view language, std::string_view error) {
  const std::string log_text = redact_addresses(text::trim(error));
  // The key is looked for in the error as it came, not in the redacted copy. The two keyed helpers
  // redact the values themselves.
  if (auto keyed = i18n::keyed_text(error)) return {keyed_string(language, *keyed), keyed_json(*keyed)};
  return {log_text, literal_json(log_text)};
}

json failure_patch(std::string_view language, std::string_view error, HostViewState& state) {
  // The log gets the error as it came, trimmed and redacted, while the status uses the wording in
  // the player's language.
  std::string log_text = redact_addresses(text::trim(error));
  ErrorTexts texts = error_texts(language, error);
  std::string status = error_status(language, texts.shown);
  json patch = reset_patch(state, "failed", std::move(status), std::move(log_text), 0);
  // Makes the same choice as error_status: a text of nothing but whitespace gives unknownError
  // there, so the form has to name that key too. Otherwise the status would change its meaning
  // when translated again.
  if (!text::collapse_whitespace(texts.shown).empty()) {
    texts.form["clip"] = kMaxStatusChars;
    patch["statusI18n"] = {{"key", "statusError"}, {"values", {{"error", std::move(texts.form)}}}};
  } else {
    patch["statusI18n"] = {{"key", "unknownError"}, {"values", json::object()}};
  }
  return patch;
}

// An update run that ended drops the offer unless its dialog is on screen.
void run_ended(HostViewState& state) {
  // ModalPrimary needs the offer as well as the flag, so dropping the offer under an open dialog
  // would leave its button with nothing to start.
  if (!state.self_update_dialog_open) state.pending_offer.reset();
}

json message_modal(std::string_view language, std::string title, std::string message, std::string hint) {
  return {{"visible", true},
          {"title", std::move(title)},
          {"message", std::move(message)},
          {"hint", std::move(hint)},
          {"primary", t(language, "launcherOk")},
          {"secondary", nullptr}};
}

json key_json(std::string_view key) { return {{"key", key}, {"values", json::object()}}; }

json transfer_labels(const ev::TransferLabels& e, HostViewState& state) {
  std::string speed, downloaded;
  if (!text::trim(e.transfer_text).empty()) {
    const std::string_view all = e.transfer_text;
    // The text is cut right after the first "/s": "5 MB/s 10 MB" gives the speed "5 MB/s" and the
    // amount "10 MB". Without "/s" the whole text becomes the speed and the amount stays empty.
    if (const auto at = all.find("/s"); at != std::string_view::npos) {
      speed = text::trim(all.substr(0, at + 2));
      downloaded = text::trim(all.substr(at + 2));
    } else {
      speed = all;
    }
  }
  json patch = {
      {"fileLabel", e.file_label}, {"speedLabel", std::move(speed)}, {"downloadedLabel", std::move(downloaded)}};
  // Without a known total the patch leaves timeLeftLabel out. The estimator carries over from
  // event to event until reset_patch clears it.
  if (e.total_bytes > 0)
    patch["timeLeftLabel"] = format_time_left(state.time_left.update(e.elapsed_sec, e.done_bytes, e.total_bytes));
  return patch;
}

// Sends the whole table, not the rows that changed, so a file that finished is simply missing from
// the next one.
json active_files_patch(const HostViewState& state) {
  json rows = json::array();
  // The map keeps its keys in byte-wise order already.
  for (const auto& [path, row] : state.active_files) {
    rows.push_back({{"path", row.path},
                    {"percent", percent_value(row.percent)},
                    {"downloaded_text", row.downloaded_text},
                    {"speed_text", row.speed_text}});
  }
  return {{"activeFiles", std::move(rows)}};
}

// The download dialog of a new launcher build: its bar (null: size unknown)
// and the amount text.
json self_update_progress(std::string_view language, const ev::SelfUpdateProgress& e) {
  if (!e.active) return {{"active", false}};
  json percent = nullptr;
  i18n::KeyedText text;
  // A total of 0 counts as unknown, which also keeps the division below away from zero.
  if (e.total && *e.total > 0) {
    // Capped at the total, so 120 bytes of 100 give 100 percent; the amount text still shows what
    // was received.
    const double share = static_cast<double>(std::min(e.received, *e.total)) / static_cast<double>(*e.total);
    percent = percent_value(static_cast<float>(share * 100.0));
    text = {"launcherSelfUpdateProgress",
            {{"done", patcher::format_size(e.received)}, {"total", patcher::format_size(*e.total)}}};
  } else {
    text = {"launcherSelfUpdateProgressUnknown", {{"done", patcher::format_size(e.received)}}};
  }
  return {{"active", true},
          {"percent", std::move(percent)},
          {"text", keyed_string(language, text)},
          {"i18n", keyed_json(text)}};
}

}  // namespace

std::string redact_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("https://") || rest.starts_with("http://")) {
      out += kEllipsis;
      while (i < text.size() && !is_address_end(text[i])) ++i;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string error_status(std::string_view language, std::string_view error) {
  std::string words = text::collapse_whitespace(error);
  if (words.empty()) return t(language, "unknownError");
  if (char_count(words) > kMaxStatusChars) {
    // Keeps 83 characters, and the ellipsis makes 84. A text of exactly 84 is left whole.
    words.resize(prefix_bytes(words, kMaxStatusChars - 1));
    words += kEllipsis;
  }
  return t(language, "statusError", {{"error", words}});
}

// Returns nullopt when an event changes nothing but the state's table, or is a feed of another
// kind. Several branches alter the state, so an event should pass through here once and in the
// order of arrival.
std::optional<json> event_to_patch(const HostEvent& event, std::string_view language, HostViewState& state) {
  const auto gui_log = [] { return log::get(log::kGui); };
  return std::visit(
      Overloaded{
          [&](const ev::StatusText& e) -> std::optional<json> {
            // A key sent with the event wins over one found in its text. With neither, the text
            // goes out resolved and redacted, without a form.
            std::optional<i18n::KeyedText> keyed;
            if (!e.key.empty()) keyed = i18n::KeyedText{e.key, e.values};
            else keyed = i18n::keyed_text(e.text);
            if (!keyed) return status_patch(page_text(language, e.text), std::nullopt);
            json patch = status_patch(keyed_string(language, *keyed), keyed_json(*keyed));
            if (keyed->key == "launcherWaitingForNetwork") {
              // Nothing arrives while the run waits: no speed, no estimate.
              patch["speedLabel"] = "";
              patch["timeLeftLabel"] = format_time_left(std::nullopt);
            }
            return patch;
          },
          [&](const ev::Progress& e) -> std::optional<json> {
            return json{{"fileProgress", percent_value(e.file_percent)},
                        {"totalProgress", percent_value(e.total_percent)}};
          },
          [&](const ev::LogLine& e) -> std::optional<json> {
            return json{{"logText", page_text(language, e.text)}};
          },
          [&](const ev::FileStarted& e) -> std::optional<json> {
            // try_emplace keeps a row that exists, so a file announced twice does not lose the
            // progress it has.
            state.active_files.try_emplace(e.path, fresh_row(e.path));
            state.active_dirty = true;
            return json{{"logText", t(language, "launcherDownloadingLog", {{"server", e.server}, {"path", e.path}})}};
          },
          [&](const ev::TransferLabels& e) -> std::optional<json> { return transfer_labels(e, state); },
          [&](const ev::ActiveFileProgress& e) -> std::optional<json> {
            // Makes the row if it is missing, so progress may arrive without a FileStarted before
            // it.
            ActiveFile& row = state.active_files.try_emplace(e.path, fresh_row(e.path)).first->second;
            row.percent = std::clamp(e.percent, 0.0f, 100.0f);
            row.downloaded_text = e.downloaded_text;
            row.speed_text = e.speed_text;
            // No patch of its own: the flush sends the table once, however many rows changed
            // before it.
            state.active_dirty = true;
            return std::nullopt;
          },
          [&](const ev::FileFinished& e) -> std::optional<json> {
            // Erasing a path that has no row does nothing.
            state.active_files.erase(e.path);
            state.active_dirty = true;
            return std::nullopt;
          },
          [&](const ev::FilesCount& e) -> std::optional<json> {
            return json{{"filesCount", t(language, "launcherFilesCountLabel",
                                         {{"done", std::to_string(e.done)}, {"total", std::to_string(e.total)}})}};
          },
          [&](const ev::UpdateFailed& e) -> std::optional<json> {
            gui_log()->error("Ошибка обновления: {}", e.error);
            run_ended(state);
            return failure_patch(language, e.error, state);
          },
          [&](const ev::UpdateCompleted&) -> std::optional<json> {
            gui_log()->info("Обновление завершено успешно");
            state.update_completed = true;
            run_ended(state);
            const std::string done = t(language, "launcherPatchComplete");
            json patch = reset_patch(state, "completed", done, done, 100);
            // Added after reset_patch, which sets the text alone; the key lets the page translate
            // the status again.
            patch["statusI18n"] = key_json("launcherPatchComplete");
            return patch;
          },
          [&](const ev::UpdateCancelled&) -> std::optional<json> {
            gui_log()->info("Обновление отменено пользователем");
            run_ended(state);
            // A cancel is a pause: the partial downloads stay for the next run.
            const std::string paused = t(language, "statusPaused");
            json patch = reset_patch(state, "cancelled", paused, paused, 0);
            patch["statusI18n"] = key_json("statusPaused");
            return patch;
          },
          [&](const ev::UpdateRunning& e) -> std::optional<json> {
            (e.running ? state.run_began : state.run_ended) = true;
            // The line above sets one of two flags instead of a single current value, so a start
            // and an end within one batch both stay visible in the state.
            return json{{"updateRunning", e.running}};
          },
          [&](const ev::SelfUpdateAvailable& e) -> std::optional<json> {
            // Kept for ModalPrimary, which starts the update from this offer while the flag below
            // is set.
            state.pending_offer = e.info;
            state.self_update_dialog_open = true;
            const i18n::KeyedText intro{"launcherSelfUpdateChangelog", {{"version", e.info.version}}};
            std::string message = keyed_string(language, intro);
            json message_form = keyed_json(intro);
            if (!text::trim(e.info.changelog).empty()) {
              message += "\n" + e.info.changelog;
              // Mirrors the text just built: the intro by key, the changelog as a literal, and the
              // same line feed between them.
              message_form = parts_json(json::array({std::move(message_form), literal_json(e.info.changelog)}), "\n");
            }
            return json{{"modal",
                         {{"visible", true},
                          {"title", t(language, "launcherSelfUpdateTitle")},
                          {"message", std::move(message)},
                          {"hint", t(language, "launcherSelfUpdateHint")},
                          {"primary", t(language, "updateLauncherButton")},
                          {"secondary", t(language, "launcherLater")},
                          {"i18n",
                           {{"title", key_json("launcherSelfUpdateTitle")},
                            {"message", std::move(message_form)},
                            {"hint", key_json("launcherSelfUpdateHint")},
                            {"primary", key_json("updateLauncherButton")},
                            {"secondary", key_json("launcherLater")}}}}}};
          },
          [&](const ev::UpdateSourceReady& e) -> std::optional<json> {
            // Trimmed, so a label of mere blanks counts as empty and leaves no " · " hanging at
            // the end of the status.
            const std::string label(text::trim(e.label));
            if (!e.answered) {
              const i18n::KeyedText none{
                  label.empty() ? "launcherNoUpdateServerAnswered" : "launcherNoUpdateServerAnsweredTrying",
                  {{"label", label}}};
              return status_patch(keyed_string(language, none), keyed_json(none));
            }
            std::string status = t(language, "launcherUpdateSourceReady");
            if (label.empty()) return status_patch(std::move(status), key_json("launcherUpdateSourceReady"));
            status += " · " + label;
            return status_patch(
                std::move(status),
                parts_json(json::array({key_json("launcherUpdateSourceReady"), literal_json(label)}), " · "));
          },
          [&](const ev::HomeHeroServers& e) -> std::optional<json> {
            return json{{"homeHeroServers", e.document.get()}};
          },
          [&](const ev::HomeHeroServersFailed&) -> std::optional<json> {
            // Goes under the same member as the server list and so takes its place; fetchError
            // marks it as a failure.
            return json{{"homeHeroServers",
                         {{"fetchError", true}, {"message", t(language, "launcherHeroServersUnavailable")}}}};
          },
          [&](const ev::ShowMessage& e) -> std::optional<json> {
            // The message takes the place of the self-update dialog, so its button must no longer
            // start the update. The offer itself is kept.
            state.self_update_dialog_open = false;
            json modal = message_modal(language, e.title, e.message, e.hint.value_or(""));
            // A text without a key gets no entry among the forms.
            json forms = {{"primary", key_json("launcherOk")}};
            if (!e.title_key.empty()) forms["title"] = key_json(e.title_key);
            if (!e.hint_key.empty()) forms["hint"] = key_json(e.hint_key);
            if (!e.message_key.empty()) {
              forms["message"] = keyed_json({e.message_key, e.message_values});
            } else if (auto keyed = i18n::keyed_text(e.message)) {
              // The message turned out to hold a key itself, so the raw text put into the modal
              // above is replaced by its translation.
              modal["message"] = keyed_string(language, *keyed);
              forms["message"] = keyed_json(*keyed);
            }
            modal["i18n"] = std::move(forms);
            return json{{"modal", std::move(modal)}};
          },
          [&](const ev::MirrorFailure& e) -> std::optional<json> {
            gui_log()->error("Ошибка обновления (предложение сменить VPS): {}", e.error);
            // Unlike the other ends of a run, this one drops the offer even when its dialog is on
            // screen, because the mirror dialog takes that place.
            state.pending_offer.reset();
            state.self_update_dialog_open = false;
            json patch = failure_patch(language, e.error, state);
            json choices = json::array();
            for (const auto& m : e.mirrors) choices.push_back({{"name", m.name}, {"url", m.url}});
            ErrorTexts error = error_texts(language, e.error);
            json modal = message_modal(language, t(language, "launcherMirrorErrorTitle"),
                                       t(language, "launcherMirrorErrorIntro") + "\n\n" + error.shown, "");
            modal["mirrorChoices"] = std::move(choices);
            modal["i18n"] = {
                {"title", key_json("launcherMirrorErrorTitle")},
                {"message",
                 parts_json(json::array({key_json("launcherMirrorErrorIntro"), std::move(error.form)}), "\n\n")},
                {"primary", key_json("launcherOk")}};
            // Joined to the failure patch, so the reset and the dialog reach the page in one
            // script.
            patch["modal"] = std::move(modal);
            return patch;
          },
          [&](const ev::MirrorSelection& e) -> std::optional<json> {
            return json{{"mirrorPreferredUrl", e.preferred_url}, {"mirrorActiveUrl", e.active_url}};
          },
          [&](const ev::SelfUpdateProgress& e) -> std::optional<json> {
            return json{{"selfUpdate", self_update_progress(language, e)}};
          },
          [&](const ev::FeedDocument& e) -> std::optional<json> {
            // The kind becomes part of the member's name, newsFeedData or changelogFeedData, so
            // another kind is dropped here.
            if (e.kind != "news" && e.kind != "changelog") return std::nullopt;
            return json{{e.kind + "FeedData", e.document.get()}};
          },
          [&](const ev::GameRunning& e) -> std::optional<json> {
            (e.running ? state.game_started : state.game_ended) = true;
            // Two flags again, as for UpdateRunning: a game that starts and ends within one batch
            // leaves both set.
            return json{{"gameRunning", e.running}};
          },
      },
      event);
}

// The patch goes into the script as a JSON literal, so quotes and line feeds in its texts arrive
// escaped. The output is compact and non-ASCII text stays as UTF-8.
std::string patch_script(const json& patch) {
  // Invalid UTF-8 from a remote text is replaced rather than thrown on.
  return "window.LauncherUI.applyPatch(" + patch.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

namespace {

// The state a run of events leaves for the page, folded kind by kind.
class TickFold {
 public:
  // Keeps references and a view, so the language, the state and the output vector must outlive the
  // fold. The caller has to finish with flush(), or the folded patches stay unsent.
  TickFold(std::string_view language, HostViewState& state, std::vector<std::string>& out)
      : language_(language), state_(state), out_(out) {}

  void add(const HostEvent& event) {
    const EventKind kind = event_kind(event);
    if (kind == EventKind::Distinct) {
      // What is pending goes out first, so that the page gets this event after those that came
      // before it.
      flush();
      if (auto patch = event_to_patch(event, language_, state_)) out_.push_back(patch_script(*patch));
      return;
    }
    std::optional<json> patch = event_to_patch(event, language_, state_);
    if (!patch) return;  // the table's own changes: sent by flush
    // Log lines are gathered, not replaced by the latest. Such a patch gives its line to the log
    // and is not stored in a slot.
    if (auto it = patch->find("logText"); it != patch->end()) {
      std::string line = it->get<std::string>();
      log::get(log::kGui)->debug("Журнал операций: {}", line);
      log_.push_back(std::move(line));
      // Past the limit the oldest line is dropped; it has already gone to the program's own log
      // above.
      if (log_.size() > kPageLogLines) log_.pop_front();
      return;
    }
    // Replaces the earlier patch of this kind whole, without merging: after progress of 10, 20 and
    // 30, the page gets 30.
    latest_[static_cast<std::size_t>(kind)] = std::move(*patch);
  }

  // Sends what is pending, in a fixed order of kinds.
  void flush() {
    // The order here is by kind and not by arrival, so folded patches of different kinds must not
    // depend on which event came first.
    for (const EventKind kind : {EventKind::Running, EventKind::Mirror, EventKind::Status}) emit(kind);
    if (!log_.empty()) {
      std::string lines;
      for (const auto& l : log_) {
        if (!lines.empty()) lines += '\n';
        lines += l;
      }
      // The gathered lines travel as one logText joined by line feeds, one script instead of one a
      // line.
      out_.push_back(patch_script(json{{"logText", std::move(lines)}}));
      log_.clear();
    }
    for (const EventKind kind : {EventKind::Progress, EventKind::Labels, EventKind::Count}) emit(kind);
    // The rows are read from the state at this moment, so changes made up to here are included. An
    // event that brought no patch is sent through this flag.
    if (state_.active_dirty) {
      out_.push_back(patch_script(active_files_patch(state_)));
      state_.active_dirty = false;
    }
    emit(EventKind::Servers);
    emit(EventKind::SelfUpdate);
  }

 private:
  void emit(EventKind kind) {
    auto& slot = latest_[static_cast<std::size_t>(kind)];
    if (!slot) return;
    out_.push_back(patch_script(*slot));
    // Emptied once sent, so that a later flush in the same batch does not repeat it.
    slot.reset();
  }

  std::string_view language_;
  HostViewState& state_;
  std::vector<std::string>& out_;
  // One slot a kind, indexed by the enum's value. The size relies on Distinct being the highest
  // value; add() stores nothing under it.
  std::array<std::optional<json>, static_cast<std::size_t>(EventKind::Distinct) + 1> latest_;
  std::deque<std::string> log_;
};

// These are the events whose patches are built on reset_patch. The drain uses them to decide when
// to log its summary.
bool ends_a_run(const HostEvent& e) {
  return std::holds_alternative<ev::UpdateCompleted>(e) || std::holds_alternative<ev::UpdateFailed>(e) ||
         std::holds_alternative<ev::UpdateCancelled>(e) || std::holds_alternative<ev::MirrorFailure>(e);
}

}  // namespace

std::vector<std::string> tick_scripts(std::deque<HostEvent> events, std::string_view language, HostViewState& state) {
  std::vector<std::string> scripts;
  TickFold fold(language, state, scripts);
  for (const auto& e : events) fold.add(e);
  // Sends what was folded after the last Distinct event, or the whole batch if there was none.
  fold.flush();
  return scripts;
}

std::size_t drain_host_events(EventReceiver& events, std::string_view language, HostViewState& state,
                              const std::function<void(const std::string& script)>& evaluate) {
  // Takes the waiting events in one go; those that arrive while the scripts are evaluated wait for
  // the next call.
  std::deque<HostEvent> taken = events.try_recv_all();
  const std::size_t n = taken.size();
  // An idle tick returns before the counters, so `ticks` counts just those that brought events.
  if (n == 0) return 0;
  // Has to be found before `taken` is moved from below, as must the count above.
  const bool run_ended = std::any_of(taken.begin(), taken.end(), ends_a_run);
  const std::vector<std::string> scripts = tick_scripts(std::move(taken), language, state);
  for (const auto& s : scripts) evaluate(s);

  DrainStats& d = state.drain;
  ++d.ticks;
  d.events += n;
  d.most_events_per_tick = std::max(d.most_events_per_tick, n);
  d.most_scripts_per_tick = std::max(d.most_scripts_per_tick, scripts.size());
  // The summary covers the ticks since the previous run ended, including those between runs.
  if (run_ended) {
    const ChannelStats q = events.stats();
    log::get(log::kGui)->info(
        "Окно: {} событий за {} тактов, за такт не более {} событий и {} сценариев; очередь событий не длиннее {}, "
        "свёрнуто при поступлении {} из {}",
        d.events, d.ticks, d.most_events_per_tick, d.most_scripts_per_tick, q.peak_length, q.replaced, q.received);
    // The window's counts start anew for the next run; the figures of the queue are read above and
    // not reset here.
    d = {};
  }
  return n;
}

}  // namespace launcher::gui
