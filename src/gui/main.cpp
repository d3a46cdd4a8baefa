// The launcher program: the start-up in its fixed order, then the window.
#include <cstdio>
#include <expected>
#include <future>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/desktop_shortcut.h"
#include "app/self_update.h"
#include "app/feeds.h"
#include "app/server_list.h"
#include "app/single_instance.h"
#include "core/bundle.h"
#include "core/command_line.h"
#include "core/config.h"
#include "core/crash.h"
#include "core/messages.h"
#include "core/owned_threads.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "gui/event_folding.h"
#include "gui/window_host.h"
#include "platform/atomic_file.h"
#include "platform/crash_signals.h"
#include "platform/platform.h"
#include "platform/termination_signals.h"

namespace launcher {
namespace {

// A feed document for the boot data: fetched when the feed has an address.
std::future<nlohmann::json> fetch_feed(const std::string& url, const char* log_prefix) {
  // Deferred means no thread is started: the lambda runs on whichever thread first asks for the
  // value, and gives a null document.
  if (url.empty()) return std::async(std::launch::deferred, [] { return nlohmann::json(); });
  log::get(log::kGui)->info("{}{}", log_prefix, url);
  // The address is captured by copy because the task runs on its own thread. With std::async the
  // last future to go waits for the task, so dropping the result does not cut a running fetch
  // short.
  return std::async(std::launch::async, [url] {
    const crash::ThreadSignalStack signal_stack;
    nlohmann::json doc;
    crash::run_guarded("feed fetch", [&] {
      // When the fetch yields nothing, doc stays null, so a reader of the future gets null JSON
      // instead of an error.
      if (auto fetched = app::fetch_feed_document(url)) doc = std::move(*fetched);
    });
    return doc;
  });
}

std::optional<std::filesystem::path> nonblank_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return path_from_utf8(t);
}

// Everything from the self-update clean-up to the window. Returns when the
// start-up failed (the text is the fatal error), or at once, with success,
// when another start of the launcher runs for the same per-user folder: that
// one is asked to present its window. A preview is never a single instance:
// it touches neither the game folder nor the network.
std::expected<void, std::string> start(const std::vector<std::string>& args) {
  auto main_log = log::get(log::kMain);
  const auto preview_file = preview_file_argument(args);
  auto requests = std::make_shared<gui::WindowRequests>();
  if (!preview_file) {
    auto claim = app::claim_single_instance(instance_lock_path(), [requests] {
      crash::run_guarded("instance request", [&] {
        log::get(log::kMain)->info("Повторный запуск лаунчера: окно выводится на передний план");
        requests->post(gui::WindowCommand::Present);
      });
    });
    if (!claim) return std::unexpected(claim.error());
    if (!claim->note.empty()) main_log->warn("{}", claim->note);
    if (claim->role == app::InstanceClaim::Role::Second) {
      main_log->info("Лаунчер уже запущен: его окно выведено на передний план, выход");
      return {};
    }
    app::keep_for_process(std::move(claim->instance));
  }
  cleanup_self_update_staging();

  main_log->info("Подготовка фоновых потоков...");

  LauncherBundle bundle;
  std::optional<std::filesystem::path> background_path, logo_path;
  if (!preview_file) {
    bundle = builtin_bundle();
    app::start_desktop_shortcut_thread(bundle.project_name);
  } else {
    main_log->info("Режим предпросмотра: {}", *preview_file);
    auto text = platform::read_file(path_from_utf8(*preview_file));
    if (!text) return std::unexpected(text.error());
    if (!text::valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    auto parsed = parse_preview_file(*text);
    if (!parsed) return std::unexpected("Некорректный TOML предпросмотра (" + *preview_file + "): " + parsed.error());
    bundle = parsed->bundle;
    background_path = nonblank_path(parsed->background_image_path);
    logo_path = nonblank_path(parsed->launcher_logo_path);
  }

  main_log->info("Загрузка конфига...");
  Config config = load_config();
  apply_bundle_to_config(bundle, config);
  auto settings = std::make_shared<SharedSettings>(load_settings(config));

  // Superseded state folds on arrival, so the queue stays short while the window is busy.
  auto [event_tx, event_rx] = make_channel<HostEvent>(gui::fold_on_arrival);
  auto [command_tx, command_rx] = make_channel<ControllerCommand>();

  const bool server_panel = app::server_panel_enabled(bundle);
  main_log->info("Сборка GUI (WebView)...");
  auto refresh = std::make_shared<app::ServerListRefresh>();
  const auto feeds = app::feed_addresses(bundle);
  auto feed_retry =
      std::make_shared<app::FeedRetry>(feeds, [](const std::string& url) { return app::fetch_feed_document(url); });
  if (server_panel) {
    main_log->info("Панель серверов: home-hero API (локаль из настроек)");
    app::ServerListInputs list{bundle, settings, refresh, event_tx, app::agent_site()};
    list.after_refresh = [feed_retry, events = event_tx] { feed_retry->retry(events); };
    // Runs for the life of the process, until the shutdown stops it.
    owned_threads::start("server list", [list = std::move(list)](std::stop_token stop) mutable {
      app::run_server_list_task(std::move(list), stop);
    });
  }

  main_log->info("Запуск фоновых задач...");
  ControllerInputs controller;
  controller.events = event_tx;
  controller.config = config;
  controller.updater_version = bundle.updater_version;
  controller.update_urls = build_update_urls(bundle);
  controller.commands = std::move(command_rx);
  controller.settings = settings;
  controller.mirrors = build_mirror_list(bundle);
  controller.preview = preview_file.has_value();
  owned_threads::start("controller", [controller = std::move(controller)](std::stop_token) mutable {
    run_controller(std::move(controller));
  });

  main_log->info("Запуск окна WebView...");
  // Both feeds are fetched at once; each is bounded by its client's time-out.
  std::shared_future<nlohmann::json> news = fetch_feed(feeds.news, "Новости: запрос ");
  std::shared_future<nlohmann::json> changelog = fetch_feed(feeds.changelog, "Change log: запрос ");

  gui::WindowInputs window;
  window.settings = settings;
  window.events = std::move(event_rx);
  window.event_sender = event_tx;
  window.commands = command_tx;
  window.configured_game_path = config.game.game_path;
  if (server_panel) window.server_list_refresh = refresh;
  if (!preview_file) window.requests = requests;
  if (preview_file) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) window.preview_page = cwd / "frontend" / "user" / "user-index.html";
  }
  auto& boot = window.boot;
  boot.bundle = bundle;
  boot.version_text = "v" + bundle.updater_version;
  boot.server_panel = server_panel;
  boot.background_image_path = background_path;
  boot.logo_path = logo_path;
  boot.news_feed_url = feeds.news;
  boot.changelog_feed_url = feeds.changelog;
  window.complete_boot = [settings, news, changelog, feed_retry](gui::BootInputs& b) {
    b.settings = settings->get();
    b.news_feed_data = news.get();
    b.changelog_feed_data = changelog.get();
    feed_retry->set_start_documents(b.news_feed_data, b.changelog_feed_data);
    b.feed_seen = app::load_feed_seen();
  };
  return gui::run_window(std::move(window));
}

}  // namespace
}  // namespace launcher

int main(int argc, char** argv) {
  using namespace launcher;
  // UTF-8 arguments (on Windows from the wide command line), without the program.
  auto args = platform::command_line_arguments(argc, argv);
  const std::string program = args.empty() ? std::string() : path_to_utf8(path_from_utf8(args[0]).filename());
  if (!args.empty()) args.erase(args.begin());
  // A question about the program is answered before anything starts.
  if (const auto info = info_request(args); info != InfoRequest::None) {
    const LauncherBundle bundle = builtin_bundle();
    const std::string text = info == InfoRequest::Version ? version_text(bundle.project_name, bundle.updater_version)
                                                          : help_text(program, bundle.project_name);
    platform::ignore_broken_pipe();  // "launcher --help | head -1" is no crash
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  log::install();  // also: output to a closed pipe is dropped, never fatal
  crash::install_crash_hook();
  // SIGTERM and SIGINT end the launcher at once in every phase, also when the
  // program that started it left them ignored; partial downloads keep their
  // records for the next start.
  platform::watch_termination_requests(std::chrono::milliseconds(0), "");
  log::get(log::kMain)->info("Апдейтер запущен...");
  auto result = start(args);
  if (!result) crash::write_fatal_error(result.error());
  return 0;
}
