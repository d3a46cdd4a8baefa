// The window backend on GTK 3 + WebKitGTK: a frameless GTK window filled by a
// WebKit web view. Only GTK and WebKit calls live here; every rule is the
// host core's (gui/host_core.h).
#include "gui/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/messages.h"
#include "gui/gtk/desktop_notice.h"
#include "gui/host_core.h"
#include "gui/web_view_setup.h"
#include "gui/window_backend.h"
#include "launcher/launcher_resources.h"

namespace launcher::gui {
namespace {

// The scheme whose requests serve_page answers; create_view also registers it as secure, so WebKit
// treats its pages much like HTTPS ones.
constexpr const char* kScheme = "launcher";
// In milliseconds: at 50 the core gets about 20 ticks a second, fewer while the loop is busy.
constexpr auto kTickMs = 50;

// The message handler lives in a script world of its own, so no document's
// scripts (top frame or sub-frame) reach it directly: only the top
// document's listener in that world forwards what the page's
// window.ipc.postMessage hands it through a DOM event.
constexpr const char* kBridgeWorld = "launcher-bridge";
// Gives up quietly when the ipc handler is missing in this world. Only string details are passed
// on, since a page can dispatch an event of this name itself with anything in it.
constexpr const char* kWorldScript = R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!h) return;
  document.addEventListener('launcher-ipc', function (e) {
    if (typeof e.detail === 'string') h.postMessage(e.detail);
  }, true);
})();)JS";
// window.ipc.postMessage for the page (top frame only).
constexpr const char* kPageScript = R"JS((function () {
  var doc = document, Ev = CustomEvent, dispatch = EventTarget.prototype.dispatchEvent;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (m) {
      dispatch.call(doc, new Ev('launcher-ipc', { detail: String(m) }));
    } }),
    writable: false, configurable: false
  });
})();)JS";

// Values other than the three named fall through to "unknown", so the core gets a printable reason
// in every case.
const char* process_gone_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by API";
  }
  return "unknown";
}

// Translates between GTK and HostCore: toolkit callbacks call into core_, and the core acts on the
// window through the WindowBackend overrides. run builds window, view and core in that order; most
// overrides use window_ or view_ unchecked, so they must not be called before those exist.
class GtkBackend final : public WindowBackend {
 public:
  // Size and title are taken from the bundle here because run later moves the inputs into the
  // core.
  explicit GtkBackend(const LauncherBundle& bundle) : inner_(window_inner_size(bundle)), title_(bundle.project_name) {}

  std::expected<void, std::string> run(WindowInputs inputs);

  // WindowBackend
  void post(WindowCommand command) override {
    struct Posted {
      GtkBackend* backend;
      WindowCommand command;
    };
    // g_idle_add may be called from any thread and the callback runs on the main loop's thread,
    // which is how other threads reach the core. Even a command posted from the loop's own thread
    // is handled later, not inside this call. The callback runs once and frees its own Posted.
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* posted = static_cast<Posted*>(p);
          posted->backend->core_->handle(posted->command);
          delete posted;
          return G_SOURCE_REMOVE;
        },
        new Posted{this, command});
  }
  void evaluate(const std::string& script) override {
    // Fire and forget: without a callback neither a result nor a script error comes back. The -1
    // means the script ends at its null character, and the null world name selects the page's own
    // script world.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void navigate(const std::string& address) override { webkit_web_view_load_uri(view_, address.c_str()); }
  void show() override { gtk_widget_show_all(window_); }
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  void present() override { gtk_window_present(GTK_WINDOW(window_)); }
  bool pointer_button_held() override {
    GdkDevice* pointer = pointer_device();
    if (!pointer) return false;
    GdkModifierType mask{};
    // Asks the device for its present state instead of tracking press and release events, so the
    // answer does not depend on which events reached this window.
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
  }
  void start_drag() override {
    GdkDevice* pointer = pointer_device();
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Hands the move to the window manager, naming button 1 as the one held down. No GDK event is
    // at hand here, so the pointer's position is asked for and GDK_CURRENT_TIME stands in for the
    // event time.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }
  // GTK works in logical pixels: positions are scaled to the screen's.
  std::optional<ScreenPoint> position() override {
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int s = scale();
    return ScreenPoint{x * s, y * s};
  }
  void move_to(ScreenPoint pos) override {
    // The reverse of position. Integer division drops the remainder: at scale 2 a request for x =
    // 101 goes to logical 50, which position would report as 100.
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), pos.x / s, pos.y / s);
  }
  WindowSize outer_size() override {
    // The window has no decorations, so its outer size equals the inner one. At scale 2 an inner
    // width of 900 gives 1800.
    const int s = scale();
    return {inner_.width * s, inner_.height * s};
  }
  std::vector<ScreenRect> monitors() override {
    std::vector<ScreenRect> all;
    GdkDisplay* display = gtk_widget_get_display(window_);
    const int n = gdk_display_get_n_monitors(display);
    // physical scales each monitor by its own factor, not by the window's.
    for (int i = 0; i < n; ++i) all.push_back(physical(gdk_display_get_monitor(display, i)));
    return all;
  }
  std::optional<ScreenRect> nearest_monitor() override {
    // Before it is placed the window is nearest to the primary monitor.
    GdkMonitor* primary = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
    if (!primary) return std::nullopt;
    return physical(primary);
  }
  // Ends gtk_main in run, which then shuts the whole process down.
  void quit() override { gtk_main_quit(); }

  bool attended() override {
    // The GDK window exists only once the widget is realized; until then nobody can be looking at
    // it.
    GdkWindow* w = gtk_widget_get_window(window_);
    if (!w || !gtk_widget_get_visible(window_)) return false;
    // A minimised window still counts as visible to GTK, so the iconified state is asked for
    // separately.
    if (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) return false;
    return gtk_window_is_active(GTK_WINDOW(window_));
  }

  void notify(const std::string& title, const std::string& body) override {
    // Created with the first notice, so a session without one opens no bus connection here. A
    // click is posted instead of calling present directly, so that it passes through the core's
    // command handling like other commands.
    if (!notice_) notice_ = std::make_unique<DesktopNotice>([this] { post(WindowCommand::Present); });
    notice_->show(title_, title, body);
  }

  // GTK's folder chooser (through the desktop's portal where there is one), modal to the window.
  std::optional<std::string> choose_folder(const std::string& initial) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // GTK wants names in the file system's encoding, while the strings here are UTF-8. An empty or
    // unconvertible start folder is no error: the chooser then opens wherever GTK puts it.
    if (!initial.empty()) {
      if (gchar* local = g_filename_from_utf8(initial.c_str(), -1, nullptr, nullptr, nullptr)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), local);
        g_free(local);
      }
    }
    std::optional<std::string> picked;
    // This turns a main loop of its own until the dialog closes, so ticks and posted commands keep
    // arriving. The core can therefore be entered again before choose_folder returns.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        // A name that cannot be expressed in UTF-8 leaves picked empty, the same result as a
        // cancelled dialog.
        if (gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
          picked = utf8;
          g_free(utf8);
        }
        g_free(name);
      }
    }
    // The native chooser is not a widget, so its reference is released by hand.
    g_object_unref(chooser);
    return picked;
  }

 private:
  // Null when there is no display, seat or pointer; both callers check for it.
  GdkDevice* pointer_device() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
  }
  // At least 1, so move_to can divide by it.
  int scale() { return std::max(1, gtk_widget_get_scale_factor(window_)); }
  static ScreenRect physical(GdkMonitor* monitor) {
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // Origin and size are scaled alike: a monitor at logical x 1920 with factor 2 starts at 3840.
    return {r.x * s, r.y * s, r.width * s, r.height * s};
  }

  void create_window();
  void create_view();

  static void serve_page(WebKitURISchemeRequest* request, gpointer self);
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  // In logical pixels, the unit gtk_widget_set_size_request takes.
  WindowSize inner_;
  std::string title_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Made in run after the view, before the first load and before the main loop. The callbacks use
  // it without a null check, so that order has to stay.
  std::unique_ptr<HostCore> core_;
  std::unique_ptr<DesktopNotice> notice_;
};

void GtkBackend::serve_page(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The core decides what an address stands for; no answer ends the request with a not-found
  // error, so the load does not hang.
  const auto answer = backend->core_->resource(uri ? uri : "");
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream keeps its own copy: a reload may replace the page meanwhile.
  GBytes* bytes = g_bytes_new(answer->bytes.data(), answer->bytes.size());
  // The stream holds its own reference to the bytes and the response one to the stream, which is
  // why all three are released together at the end.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->bytes.size()));
  const std::string type(answer->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  if (!answer->content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string policy(answer->content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// TRUE tells WebKit that the decision has been made here, FALSE leaves it to the default handling.
// Each path that returns TRUE must therefore have called use or ignore first.
gboolean GtkBackend::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // WebKitGTK does not say which frame navigates; sub-frames are kept
      // out by the page's content security policy.
      if (backend->core_->allow_navigation(uri ? uri : "", true)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

void GtkBackend::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!value || !jsc_value_is_string(value)) return;
  // The returned text is newly allocated; it is copied and freed before the core is called. Values
  // other than strings were dropped above.
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  // Only the top document's bridge posts (see kWorldScript).
  const char* current = webkit_web_view_get_uri(backend->view_);
  // The view's current address goes along with the message, read at delivery; a null address
  // becomes an empty string.
  backend->core_->on_page_message(message, current ? current : "", true);
}

void GtkBackend::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title_.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // The page's own colour until the web view's first frame is drawn.
  GtkCssProvider* css = gtk_css_provider_new();
  // The same colour as the web view's background in create_view; change both together, or the
  // window changes colour while it starts.
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(25, 30, 40); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // Page areas left transparent show the desktop where a compositor runs.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // A visual can only be chosen before the window is realized, which run does later. Without a
  // compositor the default visual stays.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(window_, rgba);
  }
  const auto icon_png = resources::icon_png();  // square, as window managers expect
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Closing the loader finishes the decoding, so the icon is fetched only after it. An unreadable
  // image just leaves the window without an icon. The pixbuf belongs to the loader, and the window
  // takes a reference of its own.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon_png.data()), icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window_), icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void GtkBackend::create_view() {
  // The folder comes first because the data manager gets its directories at construction; the
  // cache is kept inside it.
  const auto folder = prepare_web_view_data_folder();
  const auto data_dir = folder.string();
  const auto cache_dir = (folder / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Registered before the view exists, so the first load already finds the scheme. serve_page
  // needs core_, which is still null here, but no request is made until run starts the core.
  webkit_web_context_register_uri_scheme(context, kScheme, &GtkBackend::serve_page, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  // Cancels a download that starts in spite of decide_policy, for instance one that a page asks
  // for directly.
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The "ipc" after
  // the colons, the registered name and the one in kWorldScript must agree.
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(&GtkBackend::on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "ipc", kBridgeWorld);
  // Both scripts are injected at document start, ahead of the page's own, so window.ipc and its
  // listener are in place when the page first runs. Sub-frames get neither.
  WebKitUserScript* world_script =
      webkit_user_script_new_for_world(kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, world_script);
  webkit_user_script_unref(world_script);
  WebKitUserScript* page_script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(page_script);

  // Context and content manager can only be given at construction. The view then holds its own
  // references, so the local ones are dropped.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  const bool devtools = developer_tools_enabled();
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is a few panels: painting what changed costs far less than
  // compositing whole frames for its small animations, and starts faster.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // With developer tools on, the context menu stays, as it offers the way to the inspector.
  // Returning TRUE suppresses it otherwise.
  if (!devtools) {
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  // The page has nothing to print: no print dialog ever opens.
  g_signal_connect(view_, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkBackend::decide_policy), this);
  // The earlier load stages are ignored; the core hears only of the finished one.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkBackend*>(self)->core_->on_load_finished();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<GtkBackend*>(self)->core_->on_web_process_gone(process_gone_reason(reason));
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);

  // GdkRGBA takes parts from 0 to 1, so 25 becomes 25 / 255, about 0.098.
  const GdkRGBA background{25 / 255.0, 30 / 255.0, 40 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
}

// Returns only when the window could not be opened; after a normal run the process ends here.
std::expected<void, std::string> GtkBackend::run(WindowInputs inputs) {
  // Unlike gtk_init, the check reports a missing display instead of ending the process, so the
  // caller gets an error to show.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("не удалось открыть окно: нет дисплея"));
  create_window();
  if (!window_) return std::unexpected(std::string("не удалось создать окно"));
  create_view();
  // The window is not resizable, so it takes its size from what the view requests.
  gtk_widget_set_size_request(GTK_WIDGET(view_), inner_.width, inner_.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  core_ = std::make_unique<HostCore>(std::move(inputs), *this, HostCoreOptions{});

  // TRUE keeps GTK from destroying the window. The core decides what a close request means, and
  // the loop ends only through quit.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkBackend*>(self)->core_->on_close_request();
                     return TRUE;
                   }),
                   this);
  g_timeout_add(
      kTickMs,
      [](gpointer self) -> gboolean {
        static_cast<GtkBackend*>(self)->core_->handle(WindowCommand::Tick);
        return G_SOURCE_CONTINUE;
      },
      this);

  // Realizing the view realizes its window as well, without showing either, so the core starts
  // with a GDK window already there; show makes it visible.
  gtk_widget_realize(GTK_WIDGET(view_));
  core_->start();
  gtk_main();

  // The process ends with the loop, once its own threads have stopped.
  stop_background_threads();
  // std::_Exit runs no destructors or exit handlers and need not flush stdio, so logs and streams
  // are flushed by hand. The threads stop first, so their last lines are included.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

std::expected<void, std::string> run_window(WindowInputs inputs) {
  static GtkBackend* backend = nullptr;  // lives for the rest of the process
  // The constructor reads the bundle before the next line moves the inputs away; the two steps
  // cannot be swapped.
  backend = new GtkBackend(inputs.boot.bundle);
  return backend->run(std::move(inputs));
}

}  // namespace launcher::gui
