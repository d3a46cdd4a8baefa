/*
 * Runs the launcher window on Linux: a GTK window without decorations whose whole content is one
 * WebKit page served from memory. Page messages enter through the `ipc` bridge and become
 * commands, while events for the page wait in a queue that a timer drains into script calls. GTK
 * and WebKit are touched on the main thread; other threads reach the window through post_window.
 * The window stays hidden until the first load has finished and the boot script has been sent.
 * Once the main loop ends, the process exits directly.
 */
#include "gui/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/feeds.h"
#include "app/self_update.h"
#include "core/atomic_file.h"
#include "core/crash.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/text.h"
#include "gui/page_commands.h"
#include "gui/page_files.h"
#include "gui/page_patch.h"
#include "gui/window_position.h"
#include "launcher/launcher_resources.h"
#include "platform/platform.h"

namespace launcher::gui {
namespace {

// The page is served from this address only; nothing else ever loads.
constexpr const char* kScheme = "launcher";
// decide_policy and on_message compare with this text exactly, so the final "/" matters.
constexpr const char* kPageUri = "launcher://app/";
constexpr auto kTickMs = 50;
// 14 ticks of 50 ms make 700 ms between position checks.
constexpr std::uint32_t kTicksPerSave = 14;
constexpr auto kPreviewPoll = std::chrono::milliseconds(450);

// window.ipc.postMessage for the page, forwarding to the message handler.
constexpr const char* kBridgeScript = R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!h) return;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (m) { h.postMessage(String(m)); } }),
    writable: false, configurable: false
  });
})();)JS";

std::shared_ptr<spdlog::logger> gui_log() { return log::get(log::kGui); }

bool devtools_enabled() {
  auto v = platform::env("LAUNCHER_DEVTOOLS");
  return v && *v == "1";
}

// Unreadable files and invalid UTF-8 give the same empty result, so callers fall back or keep what
// they have.
std::optional<std::string> read_utf8(const std::filesystem::path& file) {
  auto body = read_file(file);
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

// GTK, WebKit and thread callbacks hold a bare pointer to this object, so it must outlive all of
// them; run_window never deletes it. Apart from what post_window and the queues carry, its members
// belong to the main thread.
class Host final : public PageActions {
 public:
  explicit Host(WindowInputs in)
      : in_(std::move(in)), language_(i18n::normalize_lang_code(in_.settings->get().language)) {}

  // Returns only when the window cannot be created; otherwise the process ends inside it.
  std::expected<void, std::string> run();

  // PageActions
  void send_controller(ControllerCommand command) override { (void)in_.commands.send(std::move(command)); }
  // May be called from any thread: g_idle_add is thread-safe and the callback runs in the main
  // loop. Commands posted before the loop starts simply wait for it, which matters because the
  // preview watcher starts before the window exists.
  void post_window(WindowCommand command) override {
    struct Posted {
      Host* host;
      WindowCommand command;
    };
    // GLib takes a plain function pointer, so the lambda captures nothing and gets its data
    // through a heap object. The callback frees that object and removes itself, so each post runs
    // once.
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* posted = static_cast<Posted*>(p);
          posted->host->handle(posted->command);
          delete posted;
          return G_SOURCE_REMOVE;
        },
        new Posted{this, command});
  }
  void evaluate(const std::string& script) override {
    // No callback is given, so the script's result and its errors are dropped. The -1 tells WebKit
    // that the text ends at its zero byte.
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Goes through the event queue like other events, so the text reaches the page with a later
  // drain, not during this call.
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
    // The thread gets its own copy of the sender and captures nothing of the host. It is detached,
    // so the end of the process does not wait for an update in progress.
    EventSender events = in_.event_sender;
    std::thread([offer = std::move(offer), language = std::move(language), events = std::move(events)] {
      const crash::ThreadSignalStack signal_stack;
      crash::run_guarded("self-update", [&] { (void)run_self_update(offer, language, events); });
    }).detach();
  }
  void refresh_server_list() override {
    if (in_.server_list_refresh) in_.server_list_refresh->raise();
  }

 private:
  void handle(WindowCommand command);
  void on_tick();
  void on_page_loaded();
  void reload_preview();
  void save_position(bool only_if_moved);
  void close_and_exit();
  void place_window(WindowSize outer);
  void create_view();
  void start_preview_watcher();
  std::string initial_page();

  static void serve_page(WebKitURISchemeRequest* request, gpointer self);
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  WindowInputs in_;
  std::string language_;
  HostViewState view_state_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string page_html_;
  PageFiles page_files_;
  // Kept after the first boot so that a reloaded preview page can be booted with the same data.
  std::string boot_script_;
  // Until this is set, on_tick leaves events in the queue, as the page could not take them yet.
  bool page_ready_ = false;
  // Tells the first finished load, which shows the window, from the later ones.
  bool first_load_seen_ = false;
  // Set by reload_preview and used up by the next finished load.
  bool boot_on_next_load_ = false;
  // Once set, handle ignores every command, ticks still firing included.
  bool closing_ = false;
  std::uint32_t ticks_ = 0;
  // The position last written or chosen at start; empty when neither has happened, which makes the
  // next check write the file.
  std::optional<ScreenPoint> last_saved_;
  std::jthread preview_watcher_;
};

// Also starts the preview watcher, but only when the file exists at start. If the text then proves
// unreadable, the built-in page is used and the watcher still picks up a later save.
std::string Host::initial_page() {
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
  auto text = read_utf8(file);
  return text ? with_font_faces(std::move(*text), builtin) : builtin;
}

void Host::start_preview_watcher() {
  // The path is copied into the thread, so the worker shares no mutable member with the main
  // thread.
  preview_watcher_ = std::jthread([this, file = *in_.preview_page](std::stop_token stop) {
    const crash::ThreadSignalStack signal_stack;
    crash::run_guarded("preview watcher", [&] {
      auto last = mtime(file);
      bool have_last = last.has_value();
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(kPreviewPoll);
        auto now = mtime(file);
        // An editor may replace a file by deleting it first. Such a gap is skipped with `last`
        // unchanged, and the reload follows when the file is back with another time.
        if (!now) continue;
        // Any different time counts, an older one too, so restoring a backup reloads as well. If
        // no time could be read at the start, the first one that can be read counts as a change.
        if (!have_last || *now != *last) {
          last = now;
          have_last = true;
          post_window(WindowCommand::ReloadPreview);
        }
      }
    });
  });
}

// Answers every request under the launcher scheme, and each path through it finishes the request
// exactly once, with a stream or an error.
void Host::serve_page(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // A null path becomes an empty string, which matches no page and ends as "not found".
  const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  // The page's font faces: compiled-in bytes, served without a copy.
  if (auto file = page_file_for_path(host->page_files_, path)) {
    // The null destroy function means the stream does not own the bytes; they have to stay valid
    // until WebKit has read them.
    GInputStream* stream = g_memory_input_stream_new_from_data(file->data(), static_cast<gssize>(file->size()), nullptr);
    const std::string type(page_file_type(path));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->size()), type.c_str());
    // The request holds its own reference to the stream, so the local one is given up.
    g_object_unref(stream);
    return;
  }
  if (path != "/" && path != "/index.html") {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream keeps its own copy: a reload may replace the page meanwhile.
  GBytes* bytes = g_bytes_new(host->page_html_.data(), host->page_html_.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(host->page_html_.size()), "text/html");
  // The stream keeps the bytes alive and the request keeps the stream, so both local references
  // can go.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Only the launcher's own page is ever shown: every other navigation, every
// new window and every download is refused. Links leave through "open_url".
gboolean Host::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer) {
  // TRUE tells WebKit that the decision was made here, so those branches must call use or ignore
  // first; FALSE leaves the choice to WebKit's default.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(req);
      const std::string_view u = uri ? uri : "";
      if (u == kPageUri || u == "launcher://app/index.html") {
        webkit_policy_decision_use(decision);
      } else {
        gui_log()->warn("Переход заблокирован: {}", std::string(u));
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void Host::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // Commands count only while the launcher's page is the document shown.
  const char* current = host->view_ ? webkit_web_view_get_uri(host->view_) : nullptr;
  // The test runs on every message, since the handler stays registered whatever document is
  // loaded.
  if (!current || std::string_view(current) != kPageUri) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!value || !jsc_value_is_string(value)) return;
  // WebKit returns a newly allocated string here, so it is copied and then released with g_free.
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  PageCommandContext ctx{*host, host->in_.settings, host->language_, host->view_state_};
  handle_page_command(message, ctx);
}

void Host::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // WebKit signals several stages for each load; scripts wait for the last one, when the page's
  // own code has run.
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (!host->first_load_seen_) {
    host->first_load_seen_ = true;
    // Posted instead of handled in place, so the boot work and the showing of the window run from
    // the main loop, outside WebKit's signal.
    host->post_window(WindowCommand::PageLoaded);
  } else if (host->boot_on_next_load_) {
    // A reload starts a new document that has lost everything it was given, so it is booted again.
    // The flag is cleared first, and other finished loads do nothing.
    host->boot_on_next_load_ = false;
    host->evaluate(host->boot_script_);
  }
}

// All window commands pass here on the main thread, whether posted or sent by the timer.
void Host::handle(WindowCommand command) {
  if (closing_) return;
  switch (command) {
    case WindowCommand::Tick: on_tick(); break;
    case WindowCommand::Exit: close_and_exit(); break;
    case WindowCommand::Minimize: gtk_window_iconify(GTK_WINDOW(window_)); break;
    case WindowCommand::StartDrag: {
      GdkDisplay* display = gtk_widget_get_display(window_);
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      // Without a seat or a pointer there is nothing to drag with, and the command is dropped.
      if (!pointer) break;
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // The command carries no GDK event to take details from, so the primary button (1), the
      // pointer position just read and the current time are passed instead.
      gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case WindowCommand::ReloadPreview: reload_preview(); break;
    case WindowCommand::PageLoaded: on_page_loaded(); break;
  }
}

void Host::on_tick() {
  if (!view_) return;
  // Draining sooner would hand events to a page that has not booted.
  if (page_ready_) {
    drain_host_events(in_.events, language_, view_state_, [this](const std::string& s) { evaluate(s); });
  }
  // The counter runs even before the page is ready, so position checks do not depend on the load.
  if (++ticks_ >= kTicksPerSave) {
    ticks_ = 0;
    save_position(true);
  }
}

void Host::on_page_loaded() {
  // Has to run before the script is built, as it may still change the boot data.
  if (in_.complete_boot) in_.complete_boot(in_.boot);
  boot_script_ = boot_script(boot_data(in_.boot));
  page_ready_ = true;
  if (view_) {
    // The boot script goes first, then the events queued during loading; the page must have its
    // data before it receives updates.
    evaluate(boot_script_);
    drain_host_events(in_.events, language_, view_state_, [this](const std::string& s) { evaluate(s); });
  }
  gui_log()->info("Страница загружена, окно показано");
  // Shown last, so an unbooted page is never on screen.
  gtk_widget_show_all(window_);
}

void Host::reload_preview() {
  if (!view_ || !in_.preview_page) return;
  auto text = read_utf8(*in_.preview_page);
  // A file caught half written or unreadable leaves the current page in place; a later change
  // triggers another try.
  if (!text) return;
  // The new text and the flag must be in place before the load starts: serve_page reads the one
  // and on_load_changed the other.
  page_html_ = with_font_faces(std::move(*text), resources::user_index_html());
  boot_on_next_load_ = true;
  webkit_web_view_load_uri(view_, kPageUri);
}

// The position file is rewritten only when the window has moved since the
// last write, so an idle launcher does not touch the disk every 700 ms.
void Host::save_position(bool only_if_moved) {
  gint x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  const ScreenPoint pos{x, y};
  // An empty `last_saved_` equals no position, so without an earlier write or placement the file
  // is written.
  if (only_if_moved && last_saved_ == pos) return;
  // After a failed write the old value stays, so the next check tries again.
  if (save_window_state(pos)) last_saved_ = pos;
}

void Host::close_and_exit() {
  // Set first, so commands still queued find the window closed. The final save is unconditional
  // and does not wait for the next check.
  closing_ = true;
  save_position(false);
  gtk_main_quit();
}

void Host::place_window(WindowSize outer) {
  GdkDisplay* display = gtk_widget_get_display(window_);
  std::vector<ScreenRect> monitors;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  // With no monitor known the window is left where the window manager puts it.
  if (monitors.empty()) return;
  // Before it is placed the window is nearest to the primary monitor.
  ScreenRect nearest = monitors.front();
  // Some displays report no primary monitor; the first in the list then stays the nearest.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
    GdkRectangle r;
    gdk_monitor_get_geometry(primary, &r);
    nearest = {r.x, r.y, r.width, r.height};
  }
  const ScreenPoint pos = initial_position(load_window_state(), outer, monitors, nearest);
  gtk_window_move(GTK_WINDOW(window_), pos.x, pos.y);
  // Counts as already saved, so a window the user has not moved causes no write from the timer.
  last_saved_ = pos;
}

// Builds the web view with its storage, page scheme, message bridge and restrictions. The scheme
// and the bridge must be set up before run loads the page, or that load would find neither.
void Host::create_view() {
  if (auto data = webview_data_path()) {
    std::error_code ec;
    // The error is ignored, so a folder that cannot be created does not stop the window from
    // opening.
    std::filesystem::create_directories(*data, ec);
  }
  // The texts are kept in named variables because the c_str() pointers below must stay valid
  // during the call. Without a data path the current folder is used.
  const auto data_dir = webview_data_path().value_or(".").string();
  const auto cache_dir = (webview_data_path().value_or(".") / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kScheme, &Host::serve_page, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes WebKit treat the page like one loaded over HTTPS, so web features limited to secure
  // origins work there.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  // A second barrier behind decide_policy: a download that starts by another route is cancelled
  // here.
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The "ipc" in the
  // signal name, the registration and the bridge script must be the same word.
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(&Host::on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  // Injected at document start, so window.ipc exists before any script of the page runs, and only
  // into the top frame.
  WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  // The context is a construct-only property and cannot be changed on a finished view, so both
  // objects are passed at creation. The view then holds its own references and the local ones are
  // released.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       nullptr));
  g_object_unref(content);
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  const bool devtools = devtools_enabled();
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is a few panels: painting what changed costs far less than
  // compositing whole frames for its small animations, and starts faster.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Returning TRUE suppresses the context menu. With developer tools on it stays, since it holds
  // the entry that opens the inspector.
  if (!devtools) {
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                           WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Host::decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Host::on_load_changed), this);
  // Returning no widget refuses the new view that a page script or link asks for.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);

  // The same colour as the window's CSS rgb(25, 30, 40), with channels scaled to 0..1; the two
  // must change together or the start would flicker between shades.
  const GdkRGBA background{25 / 255.0, 30 / 255.0, 40 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
}

std::expected<void, std::string> Host::run() {
  // Unlike gtk_init, this reports a missing display instead of ending the process, so the caller
  // gets an error text.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("не удалось открыть окно: нет дисплея"));

  page_html_ = initial_page();
  if (auto files = parse_page_files(resources::page_files())) {
    page_files_ = std::move(*files);
  } else {
    gui_log()->warn("{}", files.error());  // the page falls back to the system's fonts
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return std::unexpected(std::string("не удалось создать окно"));
  gtk_window_set_title(GTK_WINDOW(window_), in_.boot.bundle.project_name.c_str());
  // With no title bar, moving and minimizing come from the page as StartDrag and Minimize
  // commands.
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // The page's own colour until the web view's first frame is drawn.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(25, 30, 40); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // Page areas left transparent show the desktop where a compositor runs.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // The visual has to be chosen before the window is realized. Without a compositor the default
  // one stays, as transparency would have nothing to blend with.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(window_, rgba);
  }
  {
    const auto logo = resources::logo_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo.data()), logo.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the image and the window takes its own reference, so the loader can be
      // released below. A logo that fails to decode only costs the icon.
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window_), icon);
    } else {
      // A loader has to be closed before its last reference is dropped, also after a failed write.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  const WindowSize size = window_inner_size(in_.boot.bundle);
  create_view();
  // A window that cannot be resized takes the size its child requests, so this sets the window's
  // size too.
  gtk_widget_set_size_request(GTK_WIDGET(view_), size.width, size.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Without decorations the inner and outer sizes are equal, so the page size serves for placing
  // the window.
  place_window(size);

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* host = static_cast<Host*>(self);
                     // The controller is told before the loop is asked to stop. Returning TRUE
                     // then keeps GTK from destroying the window, which the host still refers to.
                     host->send_controller(cmd::Shutdown{});
                     host->close_and_exit();
                     return TRUE;
                   }),
                   this);
  g_timeout_add(kTickMs, [](gpointer self) -> gboolean {
    // Goes through handle, not straight to on_tick, so the closing check covers the timer too.
    static_cast<Host*>(self)->handle(WindowCommand::Tick);
    return G_SOURCE_CONTINUE;
  }, this);

  // The web view loads while the window stays hidden; the first finished
  // load boots the page and shows the window.
  gtk_widget_realize(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, kPageUri);
  // Blocks until close_and_exit calls gtk_main_quit; all callbacks above run inside it.
  gtk_main();

  // The process ends with the loop; background work is not waited for.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  // _Exit skips destructors, exit handlers and the flushing of C streams, which is why loggers and
  // streams are flushed by hand just before. It also avoids joining the preview watcher.
  std::_Exit(0);
}

}  // namespace

std::expected<void, std::string> run_window(WindowInputs inputs) {
  static Host* host = nullptr;  // lives for the rest of the process
  // Never deleted, because callbacks and threads keep its address. On failure the error goes back
  // to the caller and the object still stays.
  host = new Host(std::move(inputs));
  return host->run();
}

}  // namespace launcher::gui
