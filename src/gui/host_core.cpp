#include "gui/host_core.h"

#include <thread>
#include <vector>

#include "app/feeds.h"
#include "app/self_update.h"
#include "core/crash.h"
#include "core/messages.h"
#include "core/owned_threads.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "gui/completion_notice.h"
#include "gui/page_commands.h"
#include "gui/page_files.h"
#include "gui/page_parts.h"
#include "gui/page_patch.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace launcher::gui {
namespace {

constexpr std::uint32_t kTicksPerSave = 14;
constexpr auto kPreviewPoll = std::chrono::milliseconds(450);

// The page needs no frame, plug-in or worker of its own: refusing them keeps
// every document that could reach the page's bridge out of the web view.
// Nor does it fetch anything itself (the launcher fetches every document,
// within its limits): no script in the page can open a connection.
constexpr std::string_view kPagePolicy = "frame-src 'none'; child-src 'none'; object-src 'none'; connect-src 'none'";

constexpr std::string_view kWebProcessFatal =
    "Процесс веб-представления снова аварийно завершился менее чем через минуту после перезапуска страницы; "
    "окно лаунчера не может продолжать работу";

std::shared_ptr<spdlog::logger> gui_log() { return log::get(log::kGui); }

std::optional<std::string> read_utf8(const std::filesystem::path& file) {
  auto body = platform::read_file(file);
  if (!body || !text::valid_utf8(*body)) return std::nullopt;
  return std::move(*body);
}

// The page file's modification time; nullopt when unreadable.
std::optional<std::filesystem::file_time_type> mtime(const std::filesystem::path& file) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return t;
}

// The preview page on disk with its parts (the files beside it) joined in;
// nullopt when the page or one of its parts cannot be read.
std::optional<std::string> read_preview_page(const std::filesystem::path& file) {
  auto text = read_utf8(file);
  if (!text) return std::nullopt;
  auto joined = join_page_parts(*text, [&](std::string_view name) -> std::expected<std::string, std::string> {
    auto part = read_utf8(file.parent_path() / path_from_utf8(name));
    if (!part) return std::unexpected(std::string("файл не читается или не в UTF-8"));
    return std::move(*part);
  });
  if (!joined) {
    gui_log()->warn("Предпросмотр: {}", joined.error());
    return std::nullopt;
  }
  return std::move(*joined);
}

// When the preview page and the parts it names were last changed; empty while
// the page cannot be read.
std::vector<std::optional<std::filesystem::file_time_type>> preview_stamp(const std::filesystem::path& file) {
  const auto page_time = mtime(file);
  if (!page_time) return {};
  std::vector<std::optional<std::filesystem::file_time_type>> stamp{page_time};
  if (auto text = read_utf8(file))
    for (const auto& name : page_part_names(*text)) stamp.push_back(mtime(file.parent_path() / path_from_utf8(name)));
  return stamp;
}

}  // namespace

class HostCore::Impl final : public PageActions {
 public:
  Impl(WindowInputs in, WindowBackend& backend, HostCoreOptions options)
      : in_(std::move(in)),
        backend_(backend),
        options_(std::move(options)),
        language_(i18n::normalize_lang_code(in_.settings->get().language)) {
    if (options_.web_process_fatal_message.empty()) options_.web_process_fatal_message = kWebProcessFatal;
  }

  // The preview watcher, the last member, is stopped and joined first.
  ~Impl() override {
    if (in_.requests) in_.requests->listen({});
  }

  void start();
  void handle(WindowCommand command);
  bool allow_navigation(std::string_view uri, bool top_frame);
  std::optional<PageResource> resource(std::string_view uri) const;
  void on_page_message(std::string_view message, std::string_view source_uri, bool top_frame);
  void on_load_finished();
  void on_close_request();
  void on_web_process_gone(std::string_view reason);
  bool closing() const { return closing_; }
  const std::string& page_address() const { return options_.page_address; }

  // PageActions
  void send_controller(ControllerCommand command) override { (void)in_.commands.send(std::move(command)); }
  void post_window(WindowCommand command) override { backend_.post(command); }
  void evaluate(const std::string& script) override { backend_.evaluate(script); }
  void show_message(ev::ShowMessage message) override { (void)in_.event_sender.send(std::move(message)); }
  std::expected<void, std::string> open_url(std::string_view url) override { return platform::open_uri(url); }
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    return platform::open_folder(folder);
  }
  std::expected<LauncherSettings, std::string> save_settings(LauncherSettings settings) override {
    return launcher::save_settings(std::move(settings));
  }
  std::expected<void, std::string> save_feed_seen(const nlohmann::json& payload) override {
    return app::save_feed_seen(payload);
  }
  void start_self_update(UpdaterVersionInfo offer, std::string language) override {
    EventSender events = in_.event_sender;
    owned_threads::start("self-update",
                         [offer = std::move(offer), language = std::move(language), events = std::move(events)](
                             std::stop_token) { (void)run_self_update(offer, language, events); });
  }
  std::optional<std::string> choose_folder(const std::string& initial) override {
    return backend_.choose_folder(initial);
  }
  void refresh_server_list() override {
    if (in_.server_list_refresh) in_.server_list_refresh->raise();
  }

 private:
  std::string initial_page();
  void start_preview_watcher();
  void place_window();
  void on_tick();
  void on_page_loaded();
  void reload_preview();
  void load_again();
  void drain();
  void after_game_start();
  void start_drag();
  void save_position(bool only_if_moved);
  void close_and_exit();

  WindowInputs in_;
  WindowBackend& backend_;
  HostCoreOptions options_;
  std::string language_;
  HostViewState view_state_;
  std::string page_html_;
  PageFiles page_files_;
  std::string boot_script_;
  bool started_ = false;
  bool page_ready_ = false;
  bool first_load_seen_ = false;
  // A reload of a page that was already booted is under way: the drain waits
  // for it, so events that arrive meanwhile reach the new page after its boot.
  bool boot_on_next_load_ = false;
  bool closing_ = false;
  std::uint32_t ticks_ = 0;
  // When the update run under way began (for the notice at its end).
  std::optional<std::chrono::steady_clock::time_point> run_began_at_;
  bool minimised_for_game_ = false;
  std::optional<ScreenPoint> last_saved_;
  std::optional<std::chrono::steady_clock::time_point> last_recovery_;
  std::jthread preview_watcher_;
};

std::string HostCore::Impl::initial_page() {
  const std::string builtin(resources::user_index_html());
  if (!in_.preview_page) return builtin;
  const auto& file = *in_.preview_page;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    gui_log()->info("Предпросмотр: нет {}, используется встроенный HTML", file.string());
    return builtin;
  }
  gui_log()->info("Предпросмотр: HTML с диска {} (автообновление при сохранении)", file.string());
  start_preview_watcher();
  auto text = read_preview_page(file);
  return text ? with_font_faces(std::move(*text), builtin) : builtin;
}

void HostCore::Impl::start_preview_watcher() {
  preview_watcher_ = std::jthread([this, file = *in_.preview_page](std::stop_token stop) {
    const crash::ThreadSignalStack signal_stack;
    crash::run_guarded("preview watcher", [&] {
      auto last = preview_stamp(file);
      bool have_last = !last.empty();
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(kPreviewPoll);
        auto now = preview_stamp(file);
        if (now.empty()) continue;
        if (!have_last || now != last) {
          last = now;
          have_last = true;
          backend_.post(WindowCommand::ReloadPreview);
        }
      }
    });
  });
}

void HostCore::Impl::start() {
  page_html_ = initial_page();
  if (auto files = parse_page_files(resources::page_files())) {
    page_files_ = std::move(*files);
  } else {
    gui_log()->warn("{}", files.error());  // the page falls back to the system's fonts
  }
  place_window();
  started_ = true;
  // A later start of the launcher asks for the window from now on.
  if (in_.requests) in_.requests->listen([this](WindowCommand c) { backend_.post(c); });
  // The web view loads while the window stays hidden; the first finished
  // load boots the page and shows the window.
  backend_.navigate(options_.page_address);
}

void HostCore::Impl::place_window() {
  const std::vector<ScreenRect> monitors = backend_.monitors();
  if (monitors.empty()) return;
  const ScreenRect nearest = backend_.nearest_monitor().value_or(monitors.front());
  const ScreenPoint pos = initial_position(load_window_state(), backend_.outer_size(), monitors, nearest);
  backend_.move_to(pos);
  last_saved_ = pos;
}

void HostCore::Impl::handle(WindowCommand command) {
  if (closing_) return;
  switch (command) {
    case WindowCommand::Tick: on_tick(); break;
    case WindowCommand::Exit: close_and_exit(); break;
    case WindowCommand::Minimize: backend_.minimize(); break;
    case WindowCommand::StartDrag: start_drag(); break;
    case WindowCommand::ReloadPreview: reload_preview(); break;
    case WindowCommand::PageLoaded: on_page_loaded(); break;
    case WindowCommand::Present:
      if (page_ready_) backend_.present();  // before that the first load shows the window
      break;
  }
}

// A click shorter than the page's message to the host has ended before the
// move could start: starting it then would leave the window on the pointer.
void HostCore::Impl::start_drag() {
  if (backend_.pointer_button_held()) backend_.start_drag();
}

void HostCore::Impl::drain() {
  drain_host_events(in_.events, language_, view_state_, [this](const std::string& s) { evaluate(s); });
  if (view_state_.run_began) {
    view_state_.run_began = false;
    run_began_at_ = options_.now();
  }
  if (view_state_.update_completed) {
    view_state_.update_completed = false;
    if (run_began_at_ && notify_on_completion(options_.now() - *run_began_at_, backend_.attended())) {
      gui_log()->info("Обновление завершено, пока окно не на виду: уведомление на рабочем столе");
      backend_.notify(i18n::translate(language_, "launcherNoticeUpdatedTitle"),
                      i18n::translate(language_, "launcherPatchComplete"));
    }
    run_began_at_.reset();
  }
  if (view_state_.run_ended) {
    view_state_.run_ended = false;
    run_began_at_.reset();
  }
  if (view_state_.game_started) {
    view_state_.game_started = false;
    after_game_start();
  }
  if (view_state_.game_ended) {
    view_state_.game_ended = false;
    // The window minimised for the game comes back when the game ends.
    if (minimised_for_game_) {
      minimised_for_game_ = false;
      gui_log()->info("Клиент игры завершился: окно возвращено");
      backend_.present();
    }
  }
}

// What the player chose for the window once the game client has started.
void HostCore::Impl::after_game_start() {
  const std::string action = in_.settings->get().after_game_start;
  if (action == "minimize") {
    gui_log()->info("Клиент игры запущен: окно свёрнуто");
    backend_.minimize();
    minimised_for_game_ = true;
  } else if (action == "close") {
    gui_log()->info("Клиент игры запущен: лаунчер закрывается");
    send_controller(cmd::Shutdown{});
    close_and_exit();
  }
}

void HostCore::Impl::on_tick() {
  if (!started_) return;
  if (page_ready_ && !boot_on_next_load_) drain();
  if (++ticks_ >= kTicksPerSave) {
    ticks_ = 0;
    save_position(true);
  }
}

void HostCore::Impl::on_page_loaded() {
  if (in_.complete_boot) in_.complete_boot(in_.boot);
  boot_script_ = boot_script(boot_data(in_.boot));
  page_ready_ = true;
  // A reload already under way boots the page when it has loaded.
  if (!boot_on_next_load_) {
    evaluate(boot_script_);
    drain();
  }
  gui_log()->info("Страница загружена, окно показано");
  backend_.show();
}

void HostCore::Impl::on_load_finished() {
  if (!first_load_seen_) {
    first_load_seen_ = true;
    backend_.post(WindowCommand::PageLoaded);
    return;
  }
  if (!boot_on_next_load_) return;
  boot_on_next_load_ = false;
  if (!page_ready_) return;  // PageLoaded, still on its way, boots it
  evaluate(boot_script_);
  // The new page has none of the old one's patches: the active downloads are
  // sent again with the next events.
  view_state_.active_dirty = true;
  drain();
}

void HostCore::Impl::load_again() {
  if (first_load_seen_) boot_on_next_load_ = true;
  backend_.navigate(options_.page_address);
}

void HostCore::Impl::reload_preview() {
  if (!started_ || !in_.preview_page) return;
  auto text = read_preview_page(*in_.preview_page);
  if (!text) return;
  page_html_ = with_font_faces(std::move(*text), resources::user_index_html());
  load_again();
}

void HostCore::Impl::on_web_process_gone(std::string_view reason) {
  if (closing_) return;
  const auto now = options_.now();
  if (last_recovery_ && now - *last_recovery_ < kWebProcessRecoveryWindow) {
    gui_log()->error("Процесс веб-представления снова завершился ({}), страница не восстановлена", std::string(reason));
    crash::write_fatal_error(options_.web_process_fatal_message);
    closing_ = true;
    backend_.quit();
    return;
  }
  last_recovery_ = now;
  gui_log()->error("Процесс веб-представления завершился ({}): страница загружается заново", std::string(reason));
  load_again();
}

bool HostCore::Impl::allow_navigation(std::string_view uri, bool top_frame) {
  const std::string& page = options_.page_address;
  const bool the_page = uri == page || (uri.starts_with(page) && uri.substr(page.size()) == "index.html");
  if (top_frame && the_page) return true;
  gui_log()->warn("Переход заблокирован: {}{}", std::string(uri), top_frame ? "" : " (вложенный фрейм)");
  return false;
}

std::optional<PageResource> HostCore::Impl::resource(std::string_view uri) const {
  const std::string& page = options_.page_address;
  if (!uri.starts_with(page)) return std::nullopt;
  std::string_view rest = uri.substr(page.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::string path = "/" + std::string(rest);
  // The page's font faces: compiled-in bytes.
  if (auto file = page_file_for_path(page_files_, path)) return PageResource{*file, page_file_type(path), {}};
  if (path != "/" && path != "/index.html") return std::nullopt;
  return PageResource{page_html_, "text/html", kPagePolicy};
}

void HostCore::Impl::on_page_message(std::string_view message, std::string_view source_uri, bool top_frame) {
  // Commands count only from the launcher's page, shown as the top document.
  if (!top_frame || source_uri != options_.page_address) return;
  PageCommandContext ctx{*this, in_.settings, language_, view_state_, in_.configured_game_path};
  handle_page_command(message, ctx);
}

// The position file is rewritten only when the window has moved since the
// last write, so an idle launcher does not touch the disk every 700 ms.
void HostCore::Impl::save_position(bool only_if_moved) {
  const auto pos = backend_.position();
  if (!pos) return;
  if (only_if_moved && last_saved_ == *pos) return;
  if (save_window_state(*pos)) last_saved_ = *pos;
}

void HostCore::Impl::close_and_exit() {
  closing_ = true;
  save_position(false);
  backend_.quit();
}

void HostCore::Impl::on_close_request() {
  if (closing_) return;
  send_controller(cmd::Shutdown{});
  close_and_exit();
}

HostCore::HostCore(WindowInputs inputs, WindowBackend& backend, HostCoreOptions options)
    : impl_(std::make_unique<Impl>(std::move(inputs), backend, std::move(options))) {}
HostCore::~HostCore() = default;
void HostCore::start() { impl_->start(); }
void HostCore::handle(WindowCommand command) { impl_->handle(command); }
const std::string& HostCore::page_address() const { return impl_->page_address(); }
bool HostCore::allow_navigation(std::string_view uri, bool top_frame) {
  return impl_->allow_navigation(uri, top_frame);
}
std::optional<PageResource> HostCore::resource(std::string_view uri) const { return impl_->resource(uri); }
void HostCore::on_page_message(std::string_view message, std::string_view source_uri, bool top_frame) {
  impl_->on_page_message(message, source_uri, top_frame);
}
void HostCore::on_load_finished() { impl_->on_load_finished(); }
void HostCore::on_close_request() { impl_->on_close_request(); }
void HostCore::on_web_process_gone(std::string_view reason) { impl_->on_web_process_gone(reason); }
bool HostCore::closing() const { return impl_->closing(); }

void stop_background_threads() {
  constexpr auto kShutdownThreadWait = std::chrono::seconds(3);
  if (const auto left = owned_threads::stop_all(kShutdownThreadWait); left > 0)
    gui_log()->warn("Завершение: {} фоновых потоков ещё заняты", left);
}

}  // namespace launcher::gui
