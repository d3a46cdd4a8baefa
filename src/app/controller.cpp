/*
 * Takes commands off a channel one at a time and turns them into game launches, update runs and
 * settings changes, answering through events. start() builds the patcher context before serve()
 * loops, so the handlers can rely on ctx_ and files_verified_ being set. Long work goes to an
 * UpdateTask on a thread of its own: a future tells the loop when it has ended, and an atomic flag
 * in the context asks it to stop. Handlers that start a run or change the folder go through
 * run_in_progress() first. In preview none of this is built, and a command gets a log line at
 * most.
 */
#include "app/controller.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/version_check.h"
#include "app/game_launch.h"
#include "core/crash.h"
#include "core/game_folder.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/owned_threads.h"
#include "core/text.h"
#include "core/update_source.h"
#include "core/utf8_path.h"
#include "net/http_profiles.h"
#include "net/mirror_select.h"
#include "net/source_label.h"
#include "patcher/game_folder_move.h"
#include "patcher/update_estimate.h"
#include "patcher/update_run.h"
#include "platform/player_arguments.h"

namespace launcher {
namespace {

// start_run() drops the start-up task before it makes a run, so a shutdown pays this wait once at
// most.
constexpr auto kShutdownWait = std::chrono::seconds(2);
// A run that has told the page its outcome still finishes its work (the
// verification-cache records, the files the release dropped, the folder
// lock): a press in that moment waits for it this long before it is refused.
constexpr auto kFinishingRunWait = std::chrono::seconds(2);
constexpr std::string_view kCancelling = "Отмена обновления...";

// One update run on a thread the process owns. The run owns what it uses
// through shared pointers, so an abandoned run may outlive the controller; the
// shutdown stops and joins it with the other owned threads.
class UpdateTask {
 public:
  // The future is taken before the promise moves into the thread's closure; afterwards there would
  // be no shared state left to take it from.
  explicit UpdateTask(std::function<void()> body) {
    std::promise<void> done;
    done_ = done.get_future();
    owned_threads::start("update run", [body = std::move(body), done = std::move(done)](std::stop_token) mutable {
      {
        // The run and what it captured are gone before it counts as ended.
        auto run = std::move(body);
        (void)crash::run_guarded("update run", run);
      }
      // Set outside the inner block, so a waiter wakes only after the captures are destroyed. The
      // outcome of the run is not passed on, just the fact that it ended.
      done.set_value();
    });
  }
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  bool finished() const { return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  bool wait_for(std::chrono::milliseconds limit) const { return done_.wait_for(limit) == std::future_status::ready; }
  // Waits for the future without a limit, so callers first see finished() or wait_for() return
  // true.
  void join() { done_.wait(); }

 private:
  // Comes from a promise and not from std::async, so destroying it does not block: resetting an
  // UpdateTask lets its thread go on.
  std::future<void> done_;
};

// The members are touched only by the thread that calls run(), hence no lock. Other threads get
// copies and shared pointers.
class Controller {
 public:
  Controller(ControllerInputs in, ControllerHooks hooks) : in_(std::move(in)), hooks_(std::move(hooks)) {}

  void run() {
    if (in_.preview) {
      run_preview();
      return;
    }
    // Must come before the start-up check, which copies *ctx_.
    start();
    if (in_.config.game.check_on_start) start_startup_check();
    serve();
    // The start-up check is not left behind, whatever ended the loop.
    stop_startup_check();
  }

 private:
  void send(HostEvent event) const { (void)in_.events.send(std::move(event)); }
  void log_line(std::string text) const { send(ev::LogLine{std::move(text)}); }
  // Read anew on each call, so a changed language applies from the next message on.
  std::string language() const { return in_.settings->get().language; }
  // The game folder in use: the player's choice, else config.toml's.
  std::string game_path() const {
    return effective_game_path(in_.config.game.game_path, in_.settings->get().game_folder);
  }

  // The configuration with the player's game folder and extra client arguments of this moment.
  Config with_player_args() const {
    // Works on a copy: in_.config has to keep the configured folder, because game_path() passes it
    // on as the fallback.
    Config c = in_.config;
    c.game.game_path = game_path();
    c.game.player_args = platform::split_player_arguments(in_.settings->get().game_arguments);
    return c;
  }

  // The argument must be normalised already; the listed URLs are normalised here so that both
  // sides have the same form.
  bool is_listed(const std::string& normalised) const {
    return std::any_of(in_.update_urls.begin(), in_.update_urls.end(),
                       [&](const std::string& u) { return normalize_source_url(u) == normalised; });
  }

  void start() {
    const std::string preferred = in_.settings->get().preferred_update_server_url;
    const std::string lang = language();

    // Runs beside the source choice below, so the start takes about as long as the slower of the
    // two. The closure holds copies and shares no controller member.
    std::thread check(
        [cfg = in_.config, version = in_.updater_version, events = in_.events, fn = hooks_.version_check] {
          const crash::ThreadSignalStack signal_stack;
          (void)crash::run_guarded("launcher version check", [&] { fn(cfg, version, events); });
        });
    std::string active;
    const std::string p = normalize_source_url(preferred);
    // A saved source counts only while it is still listed. Otherwise the automatic choice is used
    // for this session and the saved setting stays as it was.
    if (!p.empty() && is_listed(p)) {
      active = p;
      // select_source announces its own result; this branch skips it and so has to send the event
      // itself.
      send(ev::UpdateSourceReady{0, hooks_.source_label(in_.mirrors, p, lang)});
    } else {
      active = hooks_.select_source(in_.config, in_.mirrors, lang, in_.events);
    }
    // Needed before the function returns: destroying a joinable std::thread ends the process.
    check.join();

    auto ctx = std::make_shared<patcher::PatcherContext>();
    ctx->events = in_.events;
    ctx->config = in_.config;
    ctx->config.game.game_path = game_path();
    ctx->http = net::make_main_client(in_.config.network, in_.events);
    // Copying the context copies this pointer, not the cell, so a source chosen later also reaches
    // the copies.
    ctx->active_source = std::make_shared<patcher::ActiveSourceCell>(active);
    ctx->cancel = std::make_shared<std::atomic<bool>>(false);
    ctx->settings = in_.settings;
    ctx->mirrors = in_.mirrors;
    ctx_ = std::move(ctx);
    files_verified_ = std::make_shared<std::atomic<bool>>(false);
    send_mirror_selection();
  }

  // Sends the source in use and the saved preference side by side; they differ when the choice is
  // automatic or the saved URL is no longer listed.
  void send_mirror_selection() const {
    send(ev::MirrorSelection{ctx_->active_source->get(), in_.settings->get().preferred_update_server_url});
  }

  void serve() {
    for (;;) {
      auto command = in_.commands.recv();
      if (!command) return;  // every sender gone: a running update is left to run
      // Reaps an ended run before the command is handled. One that is just finishing is left to
      // run_in_progress().
      if (task_ && task_->finished()) {
        task_->join();
        task_.reset();
      }
      bool stop = false;
      // The overload follows from the command's type, so a new command type needs its own
      // handle(). Only Shutdown returns true and ends the loop.
      std::visit([&](auto& c) { stop = handle(c); }, *command);
      if (stop) return;
    }
  }

  // The start-up check runs beside the command loop on a copy of the context
  // with its own cancel flag; anything that starts a run or ends the
  // controller stops it first, so it never overlaps an update run.
  void start_startup_check() {
    if (!hooks_.startup_check) return;
    auto ctx = std::make_shared<patcher::PatcherContext>(*ctx_);
    // With a shared flag, stopping this check to make way for a run would cancel that run too.
    ctx->cancel = std::make_shared<std::atomic<bool>>(false);
    startup_cancel_ = ctx->cancel;
    startup_task_ = std::make_unique<UpdateTask>(
        [fn = hooks_.startup_check, ctx = std::shared_ptr<const patcher::PatcherContext>(std::move(ctx))] { fn(ctx); });
  }

  void stop_startup_check() {
    if (!startup_task_) return;
    startup_cancel_->store(true);
    // If the wait runs out, the task is let go with its flag set and the caller carries on.
    if (startup_task_->wait_for(kShutdownWait)) startup_task_->join();
    startup_task_.reset();
  }

  // Callers must have had false from run_in_progress(): assigning task_ would otherwise drop a
  // live run without waiting for it.
  void start_run(bool full_scan, bool launch_after) {
    stop_startup_check();
    // Cleared before the thread starts, so a result of an earlier run cannot let StartGame skip
    // the check.
    files_verified_->store(false);
    send(ev::UpdateRunning{true});
    // The folder and client arguments are a snapshot of this moment; later changes to the settings
    // do not alter these args.
    UpdateRunArgs args{in_.events, with_player_args(), ctx_, in_.mirrors, files_verified_, full_scan, launch_after};
    task_ = std::make_unique<UpdateTask>(
        [fn = hooks_.run_update, args = std::move(args)]() mutable { fn(std::move(args)); });
  }

  // Whether an update run still goes on; one that ends within a moment is
  // waited for and reaped.
  bool run_in_progress() {
    if (!task_) return false;
    // Holds up the command loop meanwhile. A run that ends 1.5 s after the press is reaped and the
    // press goes through; one that needs 10 s more gives true after 2 s.
    if (!task_->wait_for(kFinishingRunWait)) return true;
    task_->join();
    task_.reset();
    return false;
  }

  // The first press after the start finds files_verified_ false and begins a quick run that is
  // asked to launch the game afterwards. Once the flag is set, a press launches directly, with the
  // arguments saved at that moment.
  bool handle(const cmd::StartGame&) {
    if (run_in_progress()) {
      log_line(marker("launcherUpdateRunning"));
    } else if (files_verified_->load()) {
      log_line(i18n::translate(language(), "launcherPlaySkipRecheckLog"));
      hooks_.launch_game(with_player_args(), in_.events);
    } else {
      start_run(false, true);
    }
    return false;
  }

  bool handle(const cmd::StartCheck& c) {
    log::get(log::kMain)->info("Пользователь запросил проверку файлов (full_scan={})", c.full_scan);
    if (run_in_progress()) {
      log_line(marker("launcherUpdateRunning"));
    } else {
      start_run(c.full_scan, false);
    }
    return false;
  }

  // Saves the settings with a new preferred source; on failure the shared
  // settings keep their values and nothing is said.
  void save_preferred(std::string preferred) {
    (void)in_.settings->update([&](LauncherSettings& s) { s.preferred_update_server_url = std::move(preferred); },
                               hooks_.save_settings);
  }

  bool handle(const cmd::SetUpdateServer& c) {
    const std::string t(text::trim(c.url));
    // A blank URL asks for the automatic choice, which is made on this thread, so further commands
    // wait for it.
    if (t.empty()) {
      save_preferred("");
      ctx_->active_source->set(hooks_.select_source(in_.config, in_.mirrors, language(), in_.events));
      log_line("Источник обновлений: автоматический выбор.");
    } else {
      std::string n = normalize_source_url(t);
      // Refused before anything is saved or switched; a requested re-check is dropped as well.
      if (!is_listed(n)) {
        log_line("Этот URL недоступен для ручного выбора (нет в списке VPS).");
        return false;
      }
      save_preferred(n);
      // Not tied to the result of saving: the choice holds for this session even if the file could
      // not be written. The move comes last because save_preferred() needs the text too.
      ctx_->active_source->set(std::move(n));
      log_line("Источник обновлений сохранён (ручной выбор VPS).");
    }
    send_mirror_selection();
    if (c.rerun_check) {
      if (run_in_progress()) {
        log_line(marker("launcherUpdateRunning"));
      } else {
        start_run(false, false);
      }
    }
    return false;
  }

  // A new game folder: the installed game moved there first when asked (the
  // setting changes only once it has), never while an update runs.
  bool handle(const cmd::SetGameFolder& c) {
    if (run_in_progress()) {
      log_line(marker("launcherUpdateRunning"));
      return false;
    }
    // The check reads the context of the old folder, so it is told to stop before files are moved.
    stop_startup_check();
    const std::string chosen(text::trim(c.chosen));
    const std::string from = game_path();
    const std::string to = effective_game_path(in_.config.game.game_path, chosen);
    if (c.move && path_from_utf8(from) != path_from_utf8(to)) {
      auto moved = patcher::move_installed_game(path_from_utf8(from), path_from_utf8(to));
      if (!moved) {
        log::get(log::kMain)->error("Перенос игры из {} в {} не удался: {}", from, to, moved.error());
        send(ev::ShowMessage{i18n::translate(language(), "launcherGameFolderTitle"),
                             i18n::translate(language(), "launcherGameFolderMoveFailed", {{"error", moved.error()}}),
                             std::nullopt});
        // Leaves before the setting is touched, so it still names the old folder.
        return false;
      }
      log_line(fmt::format("Игра перенесена в {} (переименовано файлов: {}, скопировано и проверено: {})", to,
                           moved->renamed, moved->copied));
    }
    auto saved = in_.settings->update([&](LauncherSettings& s) { s.game_folder = chosen; }, hooks_.save_settings);
    if (!saved) {
      send(ev::ShowMessage{i18n::translate(language(), "launcherGameFolderTitle"),
                           i18n::translate(language(), "autosaveError", {{"error", saved.error()}}), std::nullopt});
      return false;
    }
    // A new context replaces the old one instead of changing it in place, since a check that was
    // let go may still be reading that one. The copy keeps the same source cell and cancel flag.
    auto next = std::make_shared<patcher::PatcherContext>(*ctx_);
    next->config.game.game_path = to;
    ctx_ = std::move(next);
    // A fresh object rather than store(false): whoever still holds the old flag cannot mark the
    // new folder as verified.
    files_verified_ = std::make_shared<std::atomic<bool>>(false);
    log::get(log::kMain)->info("Папка игры: {}", to);
    log_line(fmt::format("Папка игры: {}", to));
    return false;
  }

  // Only raises flags and returns at once; the ended run is reaped at a later command.
  bool handle(const cmd::CancelUpdate&) {
    ctx_->cancel->store(true);
    // Null when no start-up check was ever begun.
    if (startup_cancel_) startup_cancel_->store(true);
    send(ev::StatusText{std::string(kCancelling)});
    return false;
  }

  bool handle(const cmd::Shutdown&) {
    auto log = log::get(log::kMain);
    log->info("Пользователь завершил работу апдейтера");
    ctx_->cancel->store(true);
    send(ev::StatusText{std::string(kCancelling)});
    stop_startup_check();
    if (task_) {
      if (task_->wait_for(kShutdownWait)) {
        task_->join();
      } else {
        // A thread cannot be aborted: it is let go with its cancel flag set.
        log->warn("Задача обновления не завершилась вовремя, выполняем abort");
      }
      task_.reset();
    }
    return true;
  }

  // Has its own loop because start() never ran: ctx_ and files_verified_ are null here and the
  // handle() overloads would dereference them. Commands without a branch below are dropped
  // silently.
  void run_preview() {
    send(ev::StatusText{"Предпросмотр: только интерфейс"});
    log_line("Режим предпросмотра — без сети и загрузок. «Полная проверка» и «Играть» отключены.");
    for (;;) {
      auto command = in_.commands.recv();
      if (!command) return;
      bool stop = false;
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::StartGame>) {
              log_line("Предпросмотр: запуск клиента отключён.");
            } else if constexpr (std::is_same_v<T, cmd::StartCheck>) {
              log_line("Предпросмотр: «Полная проверка» недоступна.");
            } else if constexpr (std::is_same_v<T, cmd::SetUpdateServer>) {
              log_line("Предпросмотр: смена сервера обновлений недоступна.");
            } else if constexpr (std::is_same_v<T, cmd::Shutdown>) {
              log::get(log::kMain)->info("Выход из предпросмотра");
              stop = true;
            }
          },
          *command);
      if (stop) return;
    }
  }

  ControllerInputs in_;
  ControllerHooks hooks_;
  // Null until start(), then replaced as a whole when the folder changes.
  std::shared_ptr<patcher::PatcherContext> ctx_;
  std::shared_ptr<std::atomic<bool>> files_verified_;
  std::unique_ptr<UpdateTask> task_;
  std::unique_ptr<UpdateTask> startup_task_;
  std::shared_ptr<std::atomic<bool>> startup_cancel_;
};

}  // namespace

ControllerHooks default_controller_hooks() {
  ControllerHooks h;
  h.version_check = [](const Config& config, const std::string& version, const EventSender& events) {
    (void)check_launcher_version(config, version, events);
  };
  h.select_source = [](const Config& config, const std::vector<UpdateMirrorEntry>& mirrors, const std::string& language,
                       const EventSender& events) {
    return net::select_update_server(config, mirrors, language, events).url;
  };
  // The hook takes the mirrors first, net::source_label the source first.
  h.source_label = [](const std::vector<UpdateMirrorEntry>& mirrors, const std::string& source,
                      const std::string& language) { return net::source_label(source, mirrors, language); };
  // The arguments are taken by value, which keeps the context and the flag alive until the run
  // returns.
  h.run_update = [](UpdateRunArgs a) {
    (void)patcher::run_update(
        *a.context, a.full_scan, a.launch_after, a.config.game, a.mirrors, *a.files_verified,
        [](const GameConfig& game, const EventSender& events) { app::launch_game_client(game, events); });
  };
  h.launch_game = [](const Config& config, const EventSender& events) { app::launch_game_client(config.game, events); };
  h.save_settings = [](LauncherSettings s) { return save_settings(std::move(s)); };
  h.startup_check = [](std::shared_ptr<const patcher::PatcherContext> ctx) { patcher::report_update_at_start(*ctx); };
  return h;
}

// Blocks the calling thread until the loop ends. Outside preview each hook but startup_check must
// be set, as that is the only one tested for being empty.
void run_controller(ControllerInputs inputs, ControllerHooks hooks) {
  Controller(std::move(inputs), std::move(hooks)).run();
}

}  // namespace launcher
