// The Windows window backend: a frameless Win32 window filled by a WebView2
// controller. Every rule of the host (navigation, messages, the page's origin,
// boot, tick, position, close) is the host core's; this file translates
// between it and Win32 / WebView2.
#include "gui/window_host.h"

#include <windows.h>
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shlwapi.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/crash.h"
#include "core/log.h"
#include "core/messages.h"
#include "gui/host_core.h"
#include "gui/web_view_setup.h"
#include "gui/window_backend.h"
#include "gui/window_position.h"
#include "gui/windows/com_handler.h"
#include "gui/windows/tick_thread.h"
#include "gui/windows/webview2_loader.h"
#include "gui/windows/window_icon.h"
#include "launcher/launcher_resources.h"
#include "wide_text.h"

namespace launcher::gui {
namespace {

using Microsoft::WRL::ComPtr;
using platform::windows_detail::narrow;
using platform::windows_detail::widen;
using windows::with_handler;

// The page's own origin: a host name that never reaches the network; every
// request to it is answered by the host core through WebResourceRequested.
constexpr std::string_view kPageAddress = "https://launcher.example/";
constexpr const wchar_t* kPageFilter = L"https://launcher.example/*";
constexpr UINT kPostedCommand = WM_APP + 1;
// The notification area icon's messages (a click on its balloon among them).
constexpr UINT kNoticeMessage = WM_APP + 2;
constexpr COLORREF kBackground = RGB(25, 30, 40);

// window.ipc.postMessage for the page (top document only), over WebView2's bridge.
constexpr const wchar_t* kBridgeScript = LR"JS((function () {
  var w = window.chrome && window.chrome.webview;
  if (!w || window.top !== window) return;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (m) { w.postMessage(String(m)); } }),
    writable: false, configurable: false
  });
})();)JS";

std::shared_ptr<spdlog::logger> gui_log() { return log::get(log::kGui); }

// A string the runtime handed over (CoTaskMemAlloc'ed) as UTF-8; "" for none.
std::string take_string(LPWSTR s) {
  if (!s) return {};
  std::string out = narrow(s);
  CoTaskMemFree(s);
  return out;
}

// The primary monitor's scale as DPI (96 = 100 %).
UINT primary_dpi() {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 96, y = 96;
  if (!primary || FAILED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

// The process ends with the window's loop: its own threads are stopped, the logs flushed.
[[noreturn]] void end_process() {
  stop_background_threads();
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  std::_Exit(0);
}

ScreenRect to_rect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

class Win32Host final : public WindowBackend {
 public:
  explicit Win32Host(WindowInputs inputs) : inputs_(std::move(inputs)) {}

  std::expected<void, std::string> run();

  // WindowBackend
  void post(WindowCommand command) override { PostMessageW(hwnd_, kPostedCommand, static_cast<WPARAM>(command), 0); }
  void evaluate(const std::string& script) override {
    if (view_) view_->ExecuteScript(widen(script).c_str(), nullptr);
  }
  void navigate(const std::string& address) override {
    if (!view_) {
      pending_navigation_ = address;  // the view is being made again
      return;
    }
    view_->Navigate(widen(address).c_str());
  }
  void show() override {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  void present() override {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  bool pointer_button_held() override {
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(button) & 0x8000) != 0;
  }
  void start_drag() override {
    POINT pt;
    if (!GetCursorPos(&pt)) return;
    if (!ReleaseCapture()) return;
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
  }
  std::optional<ScreenPoint> position() override {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return std::nullopt;
    return ScreenPoint{r.left, r.top};
  }
  void move_to(ScreenPoint pos) override {
    SetWindowPos(hwnd_, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  WindowSize outer_size() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  std::vector<ScreenRect> monitors() override {
    std::vector<ScreenRect> out;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          MONITORINFO info{};
          info.cbSize = sizeof info;
          if (GetMonitorInfoW(monitor, &info))
            reinterpret_cast<std::vector<ScreenRect>*>(data)->push_back(to_rect(info.rcMonitor));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
  }
  std::optional<ScreenRect> nearest_monitor() override {
    HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return to_rect(info.rcMonitor);
  }
  void quit() override { PostQuitMessage(0); }

  bool attended() override {
    return hwnd_ && IsWindowVisible(hwnd_) && !IsIconic(hwnd_) && GetForegroundWindow() == hwnd_;
  }

  // The system's own notice: a balloon of the launcher's icon in the notification area (shown
  // in the action centre as a notification where the system does so); a click raises the window.
  void notify(const std::string& title, const std::string& body) override {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd_;
    data.uID = 1;
    if (!notice_icon_added_) {
      data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      data.uCallbackMessage = kNoticeMessage;
      data.hIcon = reinterpret_cast<HICON>(SendMessageW(hwnd_, WM_GETICON, ICON_SMALL, 0));
      copy_text(data.szTip, inputs_.boot.bundle.project_name);
      notice_icon_added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
      if (!notice_icon_added_) return;
      data.uVersion = NOTIFYICON_VERSION;
      (void)Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    copy_text(data.szInfoTitle, title);
    copy_text(data.szInfo, body);
    (void)Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // The system's folder dialog (IFileDialog picking folders), modal to the window.
  std::optional<std::string> choose_folder(const std::string& initial) override {
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
      return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (!initial.empty()) {
      Microsoft::WRL::ComPtr<IShellItem> start;
      if (SUCCEEDED(SHCreateItemFromParsingName(widen(initial).c_str(), nullptr, IID_PPV_ARGS(&start))))
        dialog->SetFolder(start.Get());
    }
    if (FAILED(dialog->Show(hwnd_))) return std::nullopt;  // cancelled, or no dialog
    Microsoft::WRL::ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::string picked = narrow(path);
    CoTaskMemFree(path);
    return picked;
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);
  std::expected<void, std::string> create_window();
  HRESULT create_environment();
  HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller);
  void configure_view();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void fail(const std::string& detail);
  void fit_view();
  void show_view(bool visible);
  void close_view();

  WindowInputs inputs_;
  windows::CreateEnvironmentFn create_environment_fn_ = nullptr;
  std::wstring user_data_;
  HWND hwnd_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::optional<HostCore> core_;
  std::optional<std::string> pending_navigation_;
  std::optional<std::string> startup_error_;
  std::set<UINT64> refused_navigations_;
  bool started_ = false;
  bool notice_icon_added_ = false;
  bool view_visible_ = false;

  // The notification area keeps an icon of an ended process until the pointer passes over it.
  void remove_notice_icon() {
    if (!notice_icon_added_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd_;
    data.uID = 1;
    (void)Shell_NotifyIconW(NIM_DELETE, &data);
    notice_icon_added_ = false;
  }

  // UTF-8 text into a fixed wide buffer, cut to fit.
  template <std::size_t N>
  static void copy_text(wchar_t (&out)[N], const std::string& text) {
    const std::wstring w = widen(text);
    const std::size_t n = std::min(w.size(), N - 1);
    std::copy_n(w.begin(), n, out);
    out[n] = L'\0';
  }
};

LRESULT CALLBACK Win32Host::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Win32Host*>(create->lpCreateParams)->hwnd_ = hwnd;  // before CreateWindowExW returns
  }
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!host) return DefWindowProcW(hwnd, msg, wp, lp);
  return host->on_message(msg, wp, lp);
}

LRESULT Win32Host::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kPostedCommand:
      if (core_) core_->handle(static_cast<WindowCommand>(wp));
      return 0;
    case WM_CLOSE:  // Alt+F4, the window menu, the taskbar
      if (core_) {
        core_->on_close_request();
      } else {
        quit();
      }
      return 0;
    case WM_SIZE:
      // Minimised, the view is hidden instead of shrunk to nothing: the
      // runtime then throttles it, and the page keeps its layout.
      if (wp == SIZE_MINIMIZED) {
        show_view(false);
      } else {
        fit_view();
        show_view(true);
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case kNoticeMessage:
      if (LOWORD(lp) == NIN_BALLOONUSERCLICK) present();
      return 0;
    case WM_DPICHANGED:
      // The window keeps its size (fixed at start from the primary monitor's
      // scale); the web view follows the monitor's scale by itself.
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void Win32Host::fit_view() {
  if (!controller_) return;
  RECT r{};
  GetClientRect(hwnd_, &r);
  controller_->put_Bounds(r);
}

void Win32Host::show_view(bool visible) {
  if (!controller_ || visible == view_visible_) return;
  view_visible_ = visible;
  controller_->put_IsVisible(visible ? TRUE : FALSE);
}

// The runtime is told the view is done with before the window and the process
// go: its browser process then ends in order instead of finding its host gone
// (a new build started by the self-update uses the same user-data folder).
void Win32Host::close_view() {
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  environment_.Reset();
}

std::expected<void, std::string> Win32Host::create_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Host::window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = CreateSolidBrush(kBackground);
  wc.lpszClassName = L"LauncherWindow";
  if (!RegisterClassExW(&wc)) {
    return std::unexpected("не удалось создать окно: " + platform::windows_detail::error_text(GetLastError()));
  }
  // Logical pixels of the bundle, in physical pixels at the primary monitor's scale.
  const WindowSize logical = window_inner_size(inputs_.boot.bundle);
  const UINT dpi = primary_dpi();
  const int width = MulDiv(logical.width, static_cast<int>(dpi), 96);
  const int height = MulDiv(logical.height, static_cast<int>(dpi), 96);
  // A popup has no frame: the outer size is the inner size. The system menu
  // and the minimise box give Alt+F4, the taskbar's menu and minimising.
  const DWORD style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, widen(inputs_.boot.bundle.project_name).c_str(), style, 0,
                          0, width, height, nullptr, nullptr, instance, this);
  if (!hwnd_) {
    return std::unexpected("не удалось создать окно: " + platform::windows_detail::error_text(GetLastError()));
  }
  if (HICON icon = windows::icon_from_png(resources::logo_png())) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  // Page areas left transparent show what is behind the window where the
  // system blurs it; where it cannot, nothing changes.
  DWM_BLURBEHIND blur{};
  blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  blur.fEnable = TRUE;
  blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
  (void)DwmEnableBlurBehindWindow(hwnd_, &blur);
  if (blur.hRgnBlur) DeleteObject(blur.hRgnBlur);
  return {};
}

HRESULT Win32Host::create_environment() {
  return with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT hr, ICoreWebView2Environment* environment) { return on_environment(hr, environment); },
      [this](auto* handler) { return create_environment_fn_(nullptr, user_data_.c_str(), nullptr, handler); });
}

HRESULT Win32Host::on_environment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || !environment) {
    fail("CreateCoreWebView2EnvironmentWithOptions: " + windows::hresult_text(FAILED(hr) ? hr : E_POINTER));
    return S_OK;
  }
  environment_ = environment;
  hr = with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Controller* controller) { return on_controller(result, controller); },
      [this](auto* handler) { return environment_->CreateCoreWebView2Controller(hwnd_, handler); });
  if (FAILED(hr)) fail("CreateCoreWebView2Controller: " + windows::hresult_text(hr));
  return S_OK;
}

HRESULT Win32Host::on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    fail("CreateCoreWebView2Controller: " + windows::hresult_text(FAILED(hr) ? hr : E_POINTER));
    return S_OK;
  }
  controller_ = controller;
  if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) {
    fail("get_CoreWebView2: " + windows::hresult_text(E_NOINTERFACE));
    return S_OK;
  }
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                            reinterpret_cast<void**>(controller2.GetAddressOf())))) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 25, 30, 40});
  }
  fit_view();
  view_visible_ = !IsIconic(hwnd_);
  controller_->put_IsVisible(view_visible_ ? TRUE : FALSE);
  configure_view();

  if (!core_) {
    HostCoreOptions options;
    options.page_address = std::string(kPageAddress);
    options.web_process_fatal_message = windows::webview2_runtime_message();
    core_.emplace(std::move(inputs_), *this, std::move(options));
  }
  // The bridge must be in place before the first document is created.
  with_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [this](HRESULT, LPCWSTR) {
        if (!started_) {
          started_ = true;
          windows::start_tick_thread([this] { post(WindowCommand::Tick); });
          core_->start();
        } else if (pending_navigation_) {
          const std::string address = std::move(*pending_navigation_);
          pending_navigation_.reset();
          navigate(address);
        }
        return S_OK;
      },
      [this](auto* handler) { return view_->AddScriptToExecuteOnDocumentCreated(kBridgeScript, handler); });
  return S_OK;
}

void Win32Host::configure_view() {
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
    const BOOL dev = developer_tools_enabled() ? TRUE : FALSE;
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(dev);
    settings->put_AreDefaultContextMenusEnabled(dev);
    settings->put_IsStatusBarEnabled(dev);
    settings->put_IsZoomControlEnabled(dev);
    ComPtr<ICoreWebView2Settings3> s3;  // reload, print, find, zoom keys
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(s3.GetAddressOf()))))
      s3->put_AreBrowserAcceleratorKeysEnabled(dev);
    ComPtr<ICoreWebView2Settings4> s4;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4, reinterpret_cast<void**>(s4.GetAddressOf())))) {
      s4->put_IsPasswordAutosaveEnabled(FALSE);
      s4->put_IsGeneralAutofillEnabled(FALSE);
    }
    ComPtr<ICoreWebView2Settings5> s5;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(s5.GetAddressOf()))))
      s5->put_IsPinchZoomEnabled(dev);
    ComPtr<ICoreWebView2Settings6> s6;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings6, reinterpret_cast<void**>(s6.GetAddressOf()))))
      s6->put_IsSwipeNavigationEnabled(dev);
  }

  EventRegistrationToken token;
  // Navigations: only the page, only as the top document.
  with_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        if (!core_ || !core_->allow_navigation(take_string(uri), true)) {
          args->put_Cancel(TRUE);
          UINT64 id = 0;
          if (SUCCEEDED(args->get_NavigationId(&id))) refused_navigations_.insert(id);
        }
        return S_OK;
      },
      [&](auto* h) { return view_->add_NavigationStarting(h, &token); });
  with_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        if (!core_ || !core_->allow_navigation(take_string(uri), false)) args->put_Cancel(TRUE);
        return S_OK;
      },
      [&](auto* h) { return view_->add_FrameNavigationStarting(h, &token); });
  with_handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        // A navigation refused above ends here too: the page it left stays.
        UINT64 id = 0;
        if (SUCCEEDED(args->get_NavigationId(&id)) && refused_navigations_.erase(id)) return S_OK;
        if (core_) core_->on_load_finished();
        return S_OK;
      },
      [&](auto* h) { return view_->add_NavigationCompleted(h, &token); });
  // No new windows, no downloads.
  with_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        gui_log()->warn("Новое окно заблокировано: {}", take_string(uri));
        args->put_Handled(TRUE);
        return S_OK;
      },
      [&](auto* h) { return view_->add_NewWindowRequested(h, &token); });
  ComPtr<ICoreWebView2_4> view4;
  if (SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(view4.GetAddressOf())))) {
    with_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          ComPtr<ICoreWebView2DownloadOperation> operation;
          LPWSTR uri = nullptr;
          if (SUCCEEDED(args->get_DownloadOperation(&operation)) && operation) operation->get_Uri(&uri);
          gui_log()->warn("Загрузка заблокирована: {}", take_string(uri));
          args->put_Cancel(TRUE);
          args->put_Handled(TRUE);
          return S_OK;
        },
        [&](auto* h) { return view4->add_DownloadStarting(h, &token); });
  }
  // The page's messages, with the address of the document that sent them.
  with_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr, text = nullptr;
        args->get_Source(&source);
        const std::string from = take_string(source);
        if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;  // not a string
        const std::string message = take_string(text);
        if (core_) core_->on_page_message(message, from, true);
        return S_OK;
      },
      [&](auto* h) { return view_->add_WebMessageReceived(h, &token); });
  // The page's origin: answered from the host core, never from the network.
  view_->AddWebResourceRequestedFilter(kPageFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  with_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(&request)) || !request || !core_ || !environment_) return S_OK;
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        const auto found = core_->resource(take_string(uri));
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (found) {
          std::string headers = "Content-Type: " + std::string(found->content_type) + "\r\nCache-Control: no-store";
          if (!found->content_security_policy.empty()) {
            headers += "\r\nContent-Security-Policy: " + std::string(found->content_security_policy);
          }
          ComPtr<IStream> body;
          body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(found->bytes.data()),
                                        static_cast<UINT>(found->bytes.size())));
          environment_->CreateWebResourceResponse(body.Get(), 200, L"OK", widen(headers).c_str(), &response);
        } else {
          environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response);
        }
        if (response) args->put_Response(response.Get());
        return S_OK;
      },
      [&](auto* h) { return view_->add_WebResourceRequested(h, &token); });
  with_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
        return S_OK;
      },
      [&](auto* h) { return view_->add_ProcessFailed(h, &token); });
}

void Win32Host::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (!core_) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // The whole runtime has gone with its browser process: the view is made
      // again; the core's navigation waits for it.
      close_view();
      core_->on_web_process_gone("процесс браузера WebView2 завершился");
      if (core_->closing()) return;
      if (const HRESULT hr = create_environment(); FAILED(hr)) {
        fail("CreateCoreWebView2EnvironmentWithOptions: " + windows::hresult_text(hr));
      }
      return;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      core_->on_web_process_gone("процесс страницы WebView2 завершился");
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      core_->on_web_process_gone("процесс страницы WebView2 не отвечает");
      return;
    default:
      // Helper processes (GPU, utilities, a frame's renderer) come back by themselves.
      gui_log()->warn("WebView2: вспомогательный процесс завершился ({})", static_cast<int>(kind));
      return;
  }
}

// The web view could not be made: before the page was shown this ends the
// start-up (run_window returns the error); later it ends the launcher
// through the same fatal path.
void Win32Host::fail(const std::string& detail) {
  const std::string text = windows::webview2_runtime_message(detail);
  if (!started_) {
    startup_error_ = text;
    PostQuitMessage(0);
    return;
  }
  crash::write_fatal_error(text);
  end_process();
}

std::expected<void, std::string> Win32Host::run() {
  // WebView2 runs its objects on a single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return std::unexpected(std::string("не удалось создать окно: CoInitializeEx"));
  }
  auto loader = windows::load_webview2_loader();
  if (!loader) return std::unexpected(loader.error());
  create_environment_fn_ = *loader;

  user_data_ = prepare_web_view_data_folder().wstring();  // a failure is the runtime's to report

  if (auto made = create_window(); !made) return made;
  if (const HRESULT hr = create_environment(); FAILED(hr)) {
    DestroyWindow(hwnd_);
    return std::unexpected(
        windows::webview2_runtime_message("CreateCoreWebView2EnvironmentWithOptions: " + windows::hresult_text(hr)));
  }

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  remove_notice_icon();
  close_view();
  if (startup_error_) {
    DestroyWindow(hwnd_);
    return std::unexpected(*startup_error_);
  }
  end_process();
}

}  // namespace

std::expected<void, std::string> run_window(WindowInputs inputs) {
  static Win32Host* host = nullptr;  // lives for the rest of the process
  host = new Win32Host(std::move(inputs));
  return host->run();
}

}  // namespace launcher::gui
