// A stand-in for the WebView2 runtime: a WebView2Loader.dll that exports
// CreateCoreWebView2EnvironmentWithOptions and hands out environment,
// controller and web-view objects written against the SDK's own header.
// It renders nothing and runs no script. It records what the program asks of
// it and lets a test fire the runtime's events. Written with the header's C
// vtables (CINTERFACE): every method it does not model shares one logging stub.
//
// Control channel (a folder named by LAUNCHER_WEBVIEW2_DOUBLE; none: no log,
// no commands, navigations still complete):
//   log.jsonl       one JSON object per line, appended as things happen:
//                   {"call": NAME, ...} for each call the program makes,
//                   {"event": NAME, ...} for each event fired and its outcome;
//                   "t" is milliseconds since the double was loaded.
//   commands/*.json one JSON object each, read in name order every 20 ms on the
//                   window thread and removed; write them elsewhere and rename
//                   them in. {"do": ...}:
//     "complete"          finish the navigations held back (see below)
//     "page_navigates"    {uri}: the page itself navigates (link, script)
//     "frame_navigates"   {uri}: a frame of the page navigates
//     "web_message"       {source, message} (a string) or {source, json}
//     "resource"          {uri, context}: the page requests a resource
//     "new_window"        {uri}: the page opens a window
//     "download"          {uri}: a download starts
//     "process_failed"    {kind}: "browser" | "render" | "render_unresponsive"
//     "window"            log the parent window's state
//     "move"              {x, y}: move the parent window (as a user's drag would)
//     "restore"           restore the parent window from the taskbar
//     "key"               {vk, alt}: a key press reaching the parent window
//   responses/N.bin  the body of the N-th web resource response (N in the log)
// Environment:
//   LAUNCHER_WEBVIEW2_DOUBLE_NO_RUNTIME=1  creating the environment fails as
//                                          with no runtime installed
//   LAUNCHER_WEBVIEW2_DOUBLE_HOLD=1        navigations wait for "complete"
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// --- text --------------------------------------------------------------------

std::string utf8(const wchar_t* w) {
  // A null string and an empty one both come back empty, so a caller that logs an optional
  // argument needs no check of its own.
  if (!w) return {};
  // With a length of -1 the count includes the terminator: "ab" gives n = 3 and a string of 2. An
  // empty text gives 1 and a failed conversion 0, and the check below treats both as empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n - 1), '\0');
  // Writes n bytes, one more than s.size(). The extra one is the terminator, which lands on the
  // string's own closing zero.
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const std::string& s) {
  // MultiByteToWideChar rejects a length of 0, so the empty string has to be answered before it.
  if (s.empty()) return {};
  // The length is passed explicitly, so no terminator is counted here, unlike in utf8() above, and
  // n is the exact size of the result.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// An out-string as the runtime hands it over: CoTaskMemAlloc'ed, freed by the caller.
HRESULT out_string(const std::wstring& w, LPWSTR* out) {
  if (!out) return E_POINTER;
  // One unit more than the text, for the terminator: "GET" takes 4 units, 8 bytes. The block has
  // to come from CoTaskMemAlloc because the receiver frees it with CoTaskMemFree.
  auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (!p) return E_OUTOFMEMORY;
  std::copy(w.begin(), w.end(), p);
  p[w.size()] = L'\0';
  *out = p;
  return S_OK;
}

// --- the control folder ------------------------------------------------------

std::filesystem::path control_dir() {
  const wchar_t* v = _wgetenv(L"LAUNCHER_WEBVIEW2_DOUBLE");
  // An unset variable and an empty one both give an empty path, which record(), request_resource()
  // and poll_commands() take as "no control folder".
  return v && *v ? std::filesystem::path(v) : std::filesystem::path();
}

bool env_flag(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  // Only the exact text 1 switches a flag on; "true", "0" or an empty value leave it off. The
  // variable is looked up on each call, not remembered.
  return v && std::wstring(v) == L"1";
}

void record(json line) {
  // Opened once, on the first call, in append mode, so lines already in the file stay. If the
  // folder is missing or cannot be written, log stays null and the whole process runs without a
  // log.
  static std::FILE* log = [] {
    const auto dir = control_dir();
    return dir.empty() ? nullptr : _wfopen((dir / L"log.jsonl").c_str(), L"ab");
  }();
  if (!log) return;
  // Milliseconds since the double was loaded, for tests that look at the order in time.
  static LARGE_INTEGER frequency, start;
  // The clock starts with the first line that is logged, so that line has a t at or just above 0
  // and later ones count from it.
  if (!start.QuadPart) {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Ticks times 1000 over ticks per second: at a frequency of 10,000,000, a difference of 25,000
  // ticks is 2.5 ms. The fraction is kept, so events within one millisecond can still be told
  // apart.
  line["t"] = static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  // The replace handler puts a substitute character where text is not valid UTF-8; with the
  // default handler dump() would throw, here inside a call the program made.
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), log);
  // Flushed line by line, so a test can read the log while the program runs, and a process that is
  // killed leaves the lines written so far.
  std::fflush(log);
}

// --- stubs for what is not modelled ------------------------------------------

// Every vtable slot starts as a stub that logs the interface and slot number
// and answers E_NOTIMPL (arguments are the caller's to clean up on x64).
template <int Kind, int Slot>
HRESULT STDMETHODCALLTYPE unmodelled() {
  // Indexed by Kind, so the order has to match the enum Kind below; a new kind needs an entry in
  // both, at the same position.
  static const char* const names[] = {"Environment", "Controller", "WebView", "Settings",
                                      "Args",        "Response",   "Request", "DownloadOperation"};
  // Slots count from 0 and the three methods of IUnknown take 0 to 2, so slot 3 in the log is the
  // interface's first method of its own, in the order of the header.
  record({{"unmodelled", names[Kind]}, {"slot", Slot}});
  return E_NOTIMPL;
}

// The number of stubs instantiated for each kind, and so the largest vtable that can be filled.
// stub_all() checks this at compile time.
constexpr int kMaxSlots = 128;

template <int Kind, int... Slots>
void fill_stubs(void** slots, int count, std::integer_sequence<int, Slots...>) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)();
  // The pack expands to one function per slot number. A stub has to know its slot at compile time,
  // since it reads none of the arguments it is called with.
  static const Fn stubs[] = {&unmodelled<Kind, Slots>...};
  for (int i = 0; i < count && i < kMaxSlots; ++i) slots[i] = reinterpret_cast<void*>(stubs[i]);
}

template <int Kind, class Vtbl>
void stub_all(Vtbl& vtbl) {
  // An interface with more methods than this would leave its last slots unfilled, and a call
  // through one of them would jump to an arbitrary address. Raise kMaxSlots if this fires.
  static_assert(sizeof(Vtbl) / sizeof(void*) <= kMaxSlots);
  fill_stubs<Kind>(reinterpret_cast<void**>(&vtbl), static_cast<int>(sizeof(Vtbl) / sizeof(void*)),
                   std::make_integer_sequence<int, kMaxSlots>{});
}

// The values index the names array in unmodelled(). All event argument types share kArgs, so the
// log tells their unmodelled calls apart by slot only.
enum Kind { kEnvironment, kController, kWebView, kSettings, kArgs, kResponse, kRequest, kDownload };

// Objects live for the life of the process: reference counts are kept only so
// that AddRef and Release answer sensibly.
template <class T>
ULONG STDMETHODCALLTYPE add_ref(T*) {
  // A constant, not a count: objects made here are never deleted, so a pointer the program keeps
  // stays valid however its AddRef and Release calls balance.
  return 2;
}
template <class T>
ULONG STDMETHODCALLTYPE release(T*) {
  return 1;
}

// Each argument type answers only for itself.
template <class Obj, class Iface>
HRESULT STDMETHODCALLTYPE args_qi(Iface* i, REFIID, void** out) {
  *out = i;
  return S_OK;
}

// Stubs everywhere, then the three methods of IUnknown for an object that is its interface.
template <int Kind, class I, class Obj, class Vtbl>
void init_vtbl(Vtbl& v) {
  // Has to come first: it writes to the whole table and would replace any method set before it.
  stub_all<Kind>(v);
  // This one hands back the object for whatever interface id is asked. Types with several
  // interface versions use Identity instead and can refuse.
  v.QueryInterface = args_qi<Obj, I>;
  v.AddRef = add_ref<I>;
  v.Release = release<I>;
}

// One QueryInterface for objects that answer a set of interface ids with themselves.
struct Identity {
  std::vector<const IID*> iids;
  bool answers(REFIID riid) const {
    // IUnknown is answered for each object, so the lists hold only the interface's own versions.
    if (IsEqualIID(riid, IID_IUnknown)) return true;
    return std::any_of(iids.begin(), iids.end(), [&](const IID* i) { return IsEqualIID(riid, *i); });
  }
};

// --- the window thread's own queue -------------------------------------------

// Completions and events run later on the thread that made the environment,
// from its message loop, as the runtime delivers them.
constexpr UINT kRunQueued = WM_APP + 0x2a;
HWND g_queue_window = nullptr;
// Work waiting for the window thread, oldest first. There is no lock: later() and queue_proc()
// both have to run on the thread that made the queue window.
std::deque<std::function<void()>> g_queue;
// Called on each timer tick. It is set when the environment is requested, which lets queue_proc()
// stand above poll_commands() in the file.
std::function<void()> g_poll;

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunQueued) {
    // Runs until the queue is empty, including work that f() itself adds. The messages posted for
    // that work then find nothing to do, which is harmless.
    while (!g_queue.empty()) {
      // Taken out of the queue before it runs, so f() may call later(), and a message loop started
      // inside f() goes on with the next item instead of repeating this one.
      auto f = std::move(g_queue.front());
      g_queue.pop_front();
      f();
    }
    return 0;
  }
  if (msg == WM_TIMER) {
    if (g_poll) g_poll();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void later(std::function<void()> f) {
  g_queue.push_back(std::move(f));
  // Posted, not sent: the caller returns to the program first and the work runs once the program
  // is back in its message loop. A program that never pumps messages gets no completions.
  PostMessageW(g_queue_window, kRunQueued, 0, 0);
}

void make_queue_window() {
  // The environment may be requested more than once; the first call's window, and with it the
  // first call's thread, serves them all.
  if (g_queue_window) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = queue_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"WebView2DoubleQueue";
  RegisterClassW(&wc);
  // A message-only window: it is never shown and is not found among the top-level windows, yet it
  // receives posted messages and timer ticks.
  g_queue_window =
      CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  // The tick that drives poll_commands(). It arrives as WM_TIMER through the program's own message
  // loop, so commands run on the window thread, between other messages.
  SetTimer(g_queue_window, 1, 20, nullptr);
}

// --- handlers registered by the program --------------------------------------

template <class Handler>
struct Handlers {
  std::map<INT64, Handler*> byToken;
  // Tokens start at 1 and are not reused, so a token left at 0 matches no handler.
  INT64 next = 1;
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    if (!h) return E_INVALIDARG;
    // The program may drop its own reference as soon as the add call returns, so the table takes
    // one to keep the handler alive.
    h->lpVtbl->AddRef(h);
    const INT64 t = next++;
    byToken[t] = h;
    if (token) token->value = t;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    // Removing an unknown token, or the same one twice, erases nothing and still succeeds.
    byToken.erase(token.value);
    return S_OK;
  }
  template <class Sender, class Args>
  void fire(Sender* sender, Args* args) {
    // Iterates over a copy, because a handler may add or remove handlers while it runs, which
    // would otherwise invalidate the iterator. A handler removed during a round is still called in
    // that round; one added waits for the next event.
    auto copy = byToken;
    for (auto& [t, h] : copy) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(sender), args);
  }
  std::size_t size() const { return byToken.size(); }
};

// --- state ---------------------------------------------------------------------

struct Filter {
  std::string uri;  // wildcard pattern: '*' any run, '?' one character
  int context;
};

bool wildcard(const char* p, const char* s) {
  if (!*p) return !*s;
  // A '*' first tries to match nothing, then swallows one character and tries again. For "a*c"
  // against "abc": 'a' matches, '*' as nothing leaves "c" against "bc", which fails, so it takes
  // 'b' and "c" matches "c".
  if (*p == '*') return wildcard(p + 1, s) || (*s && wildcard(p, s + 1));
  // '?' needs a character to stand for, so it does not match at the end of the text. The
  // comparison is case-sensitive.
  if (*s && (*p == '?' || *p == *s)) return wildcard(p + 1, s + 1);
  return false;
}

struct Response {
  // The interface has to stay the first member, here and in the other structs with a com member:
  // self() turns the interface pointer back into the object by a plain cast, which works only at
  // offset 0.
  ICoreWebView2WebResourceResponse com;
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

struct View;

struct Controller {
  ICoreWebView2Controller2 com;
  HWND parent = nullptr;
  RECT bounds{};
  // Tracks what put_IsVisible was last given. The parent window's real visibility is separate and
  // is asked for by parent_visible().
  BOOL visible = TRUE;
  View* view = nullptr;
};

struct Settings {
  ICoreWebView2Settings6 com;
  // Only settings the program has written are in here; reading one that is absent gives TRUE.
  std::map<std::string, bool> values;
};

struct View {
  ICoreWebView2_4 com;
  Controller* controller = nullptr;
  Settings* settings = nullptr;
  // The last document that loaded. A failed or cancelled navigation leaves it alone, and Reload
  // and the default sender of a web message both use it.
  std::string source = "about:blank";
  // Page navigations, frame navigations and NavigateToString all draw from this counter, so an id
  // is unique within its view.
  UINT64 next_navigation = 1;
  std::vector<Filter> filters;
  std::vector<std::string> document_scripts;
  // The second halves of navigations whose NavigationStarting has already fired, waiting in order
  // for the "complete" command.
  std::deque<std::function<void()>> held;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting, frame_navigation_starting;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
  // Set by the controller's Close and by a failed browser process. The object stays allocated, so
  // queued work that still points here can look at the flag and give up.
  bool closed = false;
};

struct Environment {
  ICoreWebView2Environment com;
  std::string user_data;
};

Environment* g_environment = nullptr;
// Numbers the responses across all views, from 1, and names the files in the responses folder.
int g_responses = 0;

// A null window gives JSON null. The icon query uses SendMessage, so the window's own procedure
// runs before this returns.
json window_state(HWND w) {
  if (!w) return nullptr;
  RECT r{};
  GetWindowRect(w, &r);
  RECT c{};
  GetClientRect(w, &c);
  wchar_t title[256] = L"";
  // Titles are cut to 255 characters, as the buffer also holds the terminator.
  GetWindowTextW(w, title, 256);
  return {
      {"visible", IsWindowVisible(w) != FALSE},
      {"iconic", IsIconic(w) != FALSE},
      {"left", r.left},
      {"top", r.top},
      {"width", r.right - r.left},
      {"height", r.bottom - r.top},
      {"client_width", c.right - c.left},
      {"client_height", c.bottom - c.top},
      {"style", static_cast<std::uint64_t>(GetWindowLongPtrW(w, GWL_STYLE))},
      {"exstyle", static_cast<std::uint64_t>(GetWindowLongPtrW(w, GWL_EXSTYLE))},
      {"has_icon", SendMessageW(w, WM_GETICON, ICON_BIG, 0) != 0 || SendMessageW(w, WM_GETICON, ICON_SMALL, 0) != 0},
      {"title", utf8(title)}};
}

bool parent_visible(View* v) {
  // Logged next to navigations and scripts so a test can tell whether they happened before or
  // after the window was shown. A missing view, controller or parent counts as not visible.
  return v && v->controller && v->controller->parent && IsWindowVisible(v->controller->parent);
}

// --- event arguments -------------------------------------------------------------

struct NavigationStartingArgs {
  ICoreWebView2NavigationStartingEventArgs com;
  std::wstring uri;
  UINT64 id;
  BOOL cancel = FALSE;
  BOOL user = FALSE;
};

struct NavigationCompletedArgs {
  ICoreWebView2NavigationCompletedEventArgs com;
  BOOL success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  UINT64 id;
};

struct WebMessageArgs {
  ICoreWebView2WebMessageReceivedEventArgs com;
  std::wstring source;
  std::wstring json_text;
  // Set only when is_string is true; otherwise TryGetWebMessageAsString refuses and the handler
  // has to read json_text.
  std::wstring string;  // the message when it is a string
  bool is_string;
};

struct Request {
  ICoreWebView2WebResourceRequest com;
  std::wstring uri;
};

struct ResourceArgs {
  ICoreWebView2WebResourceRequestedEventArgs com;
  Request* request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  // Null until the handler sets or reads a response, and request_resource() takes null as "the
  // program did not answer".
  Response* response = nullptr;
};

struct NewWindowArgs {
  ICoreWebView2NewWindowRequestedEventArgs com;
  std::wstring uri;
  BOOL handled = FALSE;
  // Remembers only that the program supplied a view of its own, not which one.
  bool new_window_set = false;
};

struct DownloadOperation {
  ICoreWebView2DownloadOperation com;
  std::wstring uri;
};

struct DownloadArgs {
  ICoreWebView2DownloadStartingEventArgs com;
  DownloadOperation* operation;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
};

struct ProcessFailedArgs {
  ICoreWebView2ProcessFailedEventArgs com;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

template <class Obj, class Iface>
Obj* self(Iface* i) {
  return reinterpret_cast<Obj*>(i);
}

NavigationStartingArgs* make_navigation_starting(const std::wstring& uri, UINT64 id, BOOL user) {
  // The table is built on the first call and shared by every object of this type. That is why its
  // methods capture nothing and find their data through self().
  static ICoreWebView2NavigationStartingEventArgsVtbl vt = [] {
    // Starts uninitialised. init_vtbl() fills each slot with a stub, and the modelled methods are
    // then put over the stubs, so that order must be kept.
    ICoreWebView2NavigationStartingEventArgsVtbl v;
    using I = ICoreWebView2NavigationStartingEventArgs;
    init_vtbl<kArgs, I, NavigationStartingArgs>(v);
    v.get_Uri = [](I* i, LPWSTR* out) { return out_string(self<NavigationStartingArgs>(i)->uri, out); };
    v.get_IsUserInitiated = [](I* i, BOOL* out) {
      *out = self<NavigationStartingArgs>(i)->user;
      return S_OK;
    };
    v.get_IsRedirected = [](I*, BOOL* out) {
      *out = FALSE;
      return S_OK;
    };
    v.get_Cancel = [](I* i, BOOL* out) {
      *out = self<NavigationStartingArgs>(i)->cancel;
      return S_OK;
    };
    v.put_Cancel = [](I* i, BOOL c) {
      // The caller that fired the event reads this field after the handlers return. With several
      // handlers, the last one to write decides.
      self<NavigationStartingArgs>(i)->cancel = c;
      return S_OK;
    };
    v.get_NavigationId = [](I* i, UINT64* out) {
      *out = self<NavigationStartingArgs>(i)->id;
      return S_OK;
    };
    return v;
  }();
  auto* a = new NavigationStartingArgs{};
  a->com.lpVtbl = &vt;
  a->uri = uri;
  a->id = id;
  a->user = user;
  return a;
}

NavigationCompletedArgs* make_navigation_completed(BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
  static ICoreWebView2NavigationCompletedEventArgsVtbl vt = [] {
    ICoreWebView2NavigationCompletedEventArgsVtbl v;
    using I = ICoreWebView2NavigationCompletedEventArgs;
    init_vtbl<kArgs, I, NavigationCompletedArgs>(v);
    v.get_IsSuccess = [](I* i, BOOL* out) {
      *out = self<NavigationCompletedArgs>(i)->success;
      return S_OK;
    };
    v.get_WebErrorStatus = [](I* i, COREWEBVIEW2_WEB_ERROR_STATUS* out) {
      *out = self<NavigationCompletedArgs>(i)->status;
      return S_OK;
    };
    v.get_NavigationId = [](I* i, UINT64* out) {
      *out = self<NavigationCompletedArgs>(i)->id;
      return S_OK;
    };
    return v;
  }();
  auto* a = new NavigationCompletedArgs{};
  a->com.lpVtbl = &vt;
  a->success = success;
  a->status = status;
  a->id = id;
  return a;
}

// --- responses -----------------------------------------------------------------

Response* make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers) {
  static ICoreWebView2WebResourceResponseVtbl vt = [] {
    ICoreWebView2WebResourceResponseVtbl v;
    using I = ICoreWebView2WebResourceResponse;
    init_vtbl<kResponse, I, Response>(v);
    v.get_StatusCode = [](I* i, int* out) {
      *out = self<Response>(i)->status;
      return S_OK;
    };
    v.put_StatusCode = [](I* i, int s) {
      self<Response>(i)->status = s;
      return S_OK;
    };
    return v;
  }();
  auto* r = new Response{};
  r->com.lpVtbl = &vt;
  r->status = status;
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  // Null content is a response with no body. Otherwise the whole stream is copied here, so the
  // response does not depend on the stream afterwards.
  if (content) {
    LARGE_INTEGER zero{};
    // A stream that has just been written stands at its end and would read as empty without this.
    IStream_Seek(content, zero, STREAM_SEEK_SET, nullptr);
    char buf[65536];
    ULONG got = 0;
    while (SUCCEEDED(IStream_Read(content, buf, sizeof buf, &got)) && got > 0) r->body.append(buf, got);
  }
  return r;
}

// --- navigation as the runtime does it -------------------------------------------

const Filter* matching_filter(View* v, const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // The first filter that covers both the context and the address is enough, so duplicates and
  // overlapping filters do no harm.
  for (const auto& f : v->filters) {
    if ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
        wildcard(f.uri.c_str(), uri.c_str())) {
      return &f;
    }
  }
  return nullptr;
}

// Fires WebResourceRequested when a filter covers the request; returns the
// response's status (0: no filter, the request would go to the network; -1:
// no response set).
int request_resource(View* v, const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!matching_filter(v, uri, context)) {
    // No handler is called in this case; the line with filtered false is the only trace that the
    // page asked.
    record({{"event", "WebResourceRequested"}, {"uri", uri}, {"context", context}, {"filtered", false}});
    return 0;
  }
  static ICoreWebView2WebResourceRequestVtbl rvt = [] {
    ICoreWebView2WebResourceRequestVtbl t;
    using I = ICoreWebView2WebResourceRequest;
    init_vtbl<kRequest, I, Request>(t);
    t.get_Uri = [](I* i, LPWSTR* out) { return out_string(self<Request>(i)->uri, out); };
    t.get_Method = [](I*, LPWSTR* out) { return out_string(L"GET", out); };
    return t;
  }();
  static ICoreWebView2WebResourceRequestedEventArgsVtbl avt = [] {
    ICoreWebView2WebResourceRequestedEventArgsVtbl t;
    using I = ICoreWebView2WebResourceRequestedEventArgs;
    init_vtbl<kArgs, I, ResourceArgs>(t);
    t.get_Request = [](I* i, ICoreWebView2WebResourceRequest** out) {
      *out = &self<ResourceArgs>(i)->request->com;
      return S_OK;
    };
    t.get_Response = [](I* i, ICoreWebView2WebResourceResponse** out) {
      auto* a = self<ResourceArgs>(i);
      // Reading the response before setting one creates an empty 200, and from then on the request
      // counts as answered.
      if (!a->response) a->response = make_response(nullptr, 200, L"OK", L"");
      *out = &a->response->com;
      return S_OK;
    };
    t.put_Response = [](I* i, ICoreWebView2WebResourceResponse* r) {
      // Setting null takes an earlier response back, and the request ends as unanswered.
      self<ResourceArgs>(i)->response = r ? self<Response>(r) : nullptr;
      return S_OK;
    };
    t.get_ResourceContext = [](I* i, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
      *out = self<ResourceArgs>(i)->context;
      return S_OK;
    };
    return t;
  }();
  auto* req = new Request{};
  req->com.lpVtbl = &rvt;
  req->uri = wide(uri);
  auto* args = new ResourceArgs{};
  args->com.lpVtbl = &avt;
  args->request = req;
  args->context = context;
  // Handlers run inside this call and the outcome is read straight after it, so the response must
  // be set before the handler returns. GetDeferral is not modelled and answers E_NOTIMPL.
  v->resource_requested.fire(&v->com, &args->com);
  json line{{"event", "WebResourceRequested"}, {"uri", uri}, {"context", context}, {"filtered", true}};
  if (!args->response) {
    line["response"] = nullptr;
    record(line);
    return -1;
  }
  const Response* r = args->response;
  // Counted only for answered requests, so the numbers in the log have no gaps.
  const int n = ++g_responses;
  line["response"] = {
      {"n", n}, {"status", r->status}, {"reason", r->reason}, {"headers", r->headers}, {"length", r->body.size()}};
  const auto dir = control_dir();
  if (!dir.empty()) {
    // The body file is written before the log line that names it, so a test that sees response n
    // in the log can open n.bin at once.
    std::filesystem::create_directories(dir / L"responses");
    if (std::FILE* f = _wfopen((dir / L"responses" / (std::to_wstring(n) + L".bin")).c_str(), L"wb")) {
      std::fwrite(r->body.data(), 1, r->body.size(), f);
      std::fclose(f);
    }
  }
  record(line);
  return r->status;
}

void finish_navigation(View* v, const std::wstring& uri, UINT64 id) {
  const std::string u = utf8(uri.c_str());
  const int status = request_resource(v, u, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  // Nothing else is reachable from here: a document no filter serves fails as offline.
  const bool ok = status >= 200 && status < 300;
  // Updated before the handlers run, so get_Source inside NavigationCompleted already gives the
  // new address.
  if (ok) v->source = u;
  const auto err = ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  // Logged before the handlers run, so whatever they do in response follows this line, and
  // parent_visible shows the window as it was before they could show it.
  record({{"event", "NavigationCompleted"}, {"uri", u}, {"success", ok}, {"parent_visible", parent_visible(v)}});
  v->navigation_completed.fire(&v->com, &make_navigation_completed(ok, err, id)->com);
}

// NavigationStarting, then (unless cancelled, or held back) the document
// request and NavigationCompleted, as the runtime runs a navigation.
void navigate(View* v, const std::wstring& uri, BOOL user) {
  // Taken now, not when the queued part runs, so ids follow the order in which navigations were
  // asked for.
  const UINT64 id = v->next_navigation++;
  later([v, uri, id, user] {
    // The view may have been closed between the request and this point; the navigation then ends
    // without any event.
    if (v->closed) return;
    auto* args = make_navigation_starting(uri, id, user);
    v->navigation_starting.fire(&v->com, &args->com);
    // Logged after the handlers, because only then is the cancel decision known. Calls the
    // handlers made stand above this line in the log.
    record({{"event", "NavigationStarting"}, {"uri", utf8(uri.c_str())}, {"cancel", args->cancel != FALSE}});
    // A cancelled navigation still gets its NavigationCompleted, with the same id and
    // OPERATION_CANCELED. It never asks for the document and leaves no NavigationCompleted line in
    // the log.
    if (args->cancel) {
      v->navigation_completed.fire(
          &v->com, &make_navigation_completed(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id)->com);
      return;
    }
    auto finish = [v, uri, id] {
      // Checked again because a held navigation can run long after NavigationStarting, with the
      // view closed in between.
      if (!v->closed) finish_navigation(v, uri, id);
    };
    if (env_flag(L"LAUNCHER_WEBVIEW2_DOUBLE_HOLD")) {
      v->held.push_back(finish);
      record({{"event", "NavigationHeld"}, {"uri", utf8(uri.c_str())}});
    } else {
      finish();
    }
  });
}

// --- settings --------------------------------------------------------------------

#define SETTING(Name)                                                     \
  v.get_##Name = [](I* i, BOOL* out) {                                    \
    auto& m = self<Settings>(i)->values;                                  \
    *out = m.count(#Name) ? m[#Name] : TRUE;                              \
    return S_OK;                                                          \
  };                                                                      \
  v.put_##Name = [](I* i, BOOL value) {                                   \
    self<Settings>(i)->values[#Name] = value != FALSE;                    \
    record({{"call", "Settings.put_" #Name}, {"value", value != FALSE}}); \
    return S_OK;                                                          \
  };

Settings* make_settings() {
  static ICoreWebView2Settings6Vtbl vt = [] {
    ICoreWebView2Settings6Vtbl v;
    stub_all<kSettings>(v);
    using I = ICoreWebView2Settings6;
    v.QueryInterface = [](I* i, REFIID riid, void** out) -> HRESULT {
      // One pointer can serve all six versions because each later interface begins with the
      // methods of the one before it, so the table of the newest is valid for the older ones.
      static const Identity id{{&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}};
      if (!id.answers(riid)) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = i;
      return S_OK;
    };
    v.AddRef = add_ref<I>;
    v.Release = release<I>;
    // Each use defines a getter that answers TRUE until the program writes the setting, and a
    // setter that stores and logs the value. The name is also the key in Settings::values.
    SETTING(IsScriptEnabled)
    SETTING(IsWebMessageEnabled)
    SETTING(AreDefaultScriptDialogsEnabled)
    SETTING(IsStatusBarEnabled)
    SETTING(AreDevToolsEnabled)
    SETTING(AreDefaultContextMenusEnabled)
    SETTING(AreHostObjectsAllowed)
    SETTING(IsZoomControlEnabled)
    SETTING(IsBuiltInErrorPageEnabled)
    SETTING(AreBrowserAcceleratorKeysEnabled)
    SETTING(IsPasswordAutosaveEnabled)
    SETTING(IsGeneralAutofillEnabled)
    SETTING(IsPinchZoomEnabled)
    SETTING(IsSwipeNavigationEnabled)
    return v;
  }();
  auto* s = new Settings{};
  s->com.lpVtbl = &vt;
  return s;
}
#undef SETTING

// --- the web view ----------------------------------------------------------------

#define EVENT(Name, Member, Handler)                               \
  v.add_##Name = [](I* i, Handler* h, EventRegistrationToken* t) { \
    record({{"call", "add_" #Name}});                              \
    return self<View>(i)->Member.add(h, t);                        \
  };                                                               \
  v.remove_##Name = [](I* i, EventRegistrationToken t) { return self<View>(i)->Member.remove(t); };

View* make_view(Controller* c) {
  static ICoreWebView2_4Vtbl vt = [] {
    ICoreWebView2_4Vtbl v;
    stub_all<kWebView>(v);
    using I = ICoreWebView2_4;
    v.QueryInterface = [](I* i, REFIID riid, void** out) -> HRESULT {
      // Versions up to 4 are answered. A request for a newer one gets E_NOINTERFACE, so the
      // program sees what it would see on an older runtime.
      static const Identity id{{&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4}};
      if (!id.answers(riid)) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = i;
      return S_OK;
    };
    v.AddRef = add_ref<I>;
    v.Release = release<I>;
    v.get_Settings = [](I* i, ICoreWebView2Settings** out) {
      *out = reinterpret_cast<ICoreWebView2Settings*>(&self<View>(i)->settings->com);
      return S_OK;
    };
    v.get_Source = [](I* i, LPWSTR* out) { return out_string(wide(self<View>(i)->source), out); };
    v.Navigate = [](I* i, LPCWSTR uri) {
      auto* view = self<View>(i);
      record({{"call", "Navigate"}, {"uri", utf8(uri)}, {"parent_visible", parent_visible(view)}});
      // A null address becomes an empty one, since a std::wstring cannot be built from a null
      // pointer.
      navigate(view, uri ? uri : L"", FALSE);
      return S_OK;
    };
    v.NavigateToString = [](I* i, LPCWSTR html) {
      const std::string text = utf8(html);
      record({{"call", "NavigateToString"}, {"length", text.size()}});
      auto* view = self<View>(i);
      // Completes without NavigationStarting or a resource request, and is not held back by the
      // HOLD flag. The text is not kept, only its length is logged.
      later([view] {
        view->source = "about:blank";
        view->navigation_completed.fire(
            &view->com,
            &make_navigation_completed(TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, view->next_navigation++)->com);
      });
      return S_OK;
    };
    v.Reload = [](I* i) {
      auto* view = self<View>(i);
      record({{"call", "Reload"}, {"source", view->source}});
      // Runs as a full navigation, so the document is requested from the filters again. If nothing
      // has loaded yet this is about:blank, which fails unless a filter covers it.
      navigate(view, wide(view->source), FALSE);
      return S_OK;
    };
    v.Stop = [](I*) {
      record({{"call", "Stop"}});
      return S_OK;
    };
    // Each use defines the add_ method, which logs and then stores the handler, and the remove_
    // method, which does not log. The handler type has to fit the member it is stored in.
    EVENT(NavigationStarting, navigation_starting, ICoreWebView2NavigationStartingEventHandler)
    EVENT(FrameNavigationStarting, frame_navigation_starting, ICoreWebView2NavigationStartingEventHandler)
    EVENT(NavigationCompleted, navigation_completed, ICoreWebView2NavigationCompletedEventHandler)
    EVENT(WebMessageReceived, web_message, ICoreWebView2WebMessageReceivedEventHandler)
    EVENT(WebResourceRequested, resource_requested, ICoreWebView2WebResourceRequestedEventHandler)
    EVENT(NewWindowRequested, new_window, ICoreWebView2NewWindowRequestedEventHandler)
    EVENT(DownloadStarting, download_starting, ICoreWebView2DownloadStartingEventHandler)
    EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
    v.AddScriptToExecuteOnDocumentCreated = [](I* i, LPCWSTR script,
                                               ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
      auto* view = self<View>(i);
      view->document_scripts.push_back(utf8(script));
      record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}});
      // The completion handler is optional. When there is one it is called later, never from
      // within this call, and always with the script id 1.
      if (h) {
        // Holds the handler until the queued call has run, as the program may release its own
        // reference right after this method returns. The other completions do the same.
        h->lpVtbl->AddRef(h);
        later([h] {
          h->lpVtbl->Invoke(h, S_OK, L"1");
          h->lpVtbl->Release(h);
        });
      }
      return S_OK;
    };
    v.ExecuteScript = [](I* i, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) {
      record({{"call", "ExecuteScript"}, {"script", utf8(script)}, {"parent_visible", parent_visible(self<View>(i))}});
      if (h) {
        h->lpVtbl->AddRef(h);
        later([h] {
          // Scripts are logged, not run, so each one succeeds with the JSON text null as its
          // result.
          h->lpVtbl->Invoke(h, S_OK, L"null");
          h->lpVtbl->Release(h);
        });
      }
      return S_OK;
    };
    v.AddWebResourceRequestedFilter = [](I* i, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
      record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", context}});
      // Filters add up in the order given and are matched by request_resource(). A navigation can
      // succeed only if one of them covers its document.
      self<View>(i)->filters.push_back({utf8(uri), context});
      return S_OK;
    };
    v.OpenDevToolsWindow = [](I*) {
      record({{"call", "OpenDevToolsWindow"}});
      return S_OK;
    };
    v.SetVirtualHostNameToFolderMapping = [](I*, LPCWSTR host, LPCWSTR folder, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) {
      record({{"call", "SetVirtualHostNameToFolderMapping"}, {"host", utf8(host)}, {"folder", utf8(folder)}});
      return S_OK;
    };
    return v;
  }();
  auto* view = new View{};
  view->com.lpVtbl = &vt;
  view->controller = c;
  view->settings = make_settings();
  return view;
}
#undef EVENT

// --- the controller ----------------------------------------------------------------

Controller* make_controller(HWND parent) {
  static ICoreWebView2Controller2Vtbl vt = [] {
    ICoreWebView2Controller2Vtbl v;
    stub_all<kController>(v);
    using I = ICoreWebView2Controller2;
    v.QueryInterface = [](I* i, REFIID riid, void** out) -> HRESULT {
      // The second version has to be answered for the program to reach put_DefaultBackgroundColor,
      // which the first one lacks.
      static const Identity id{{&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}};
      if (!id.answers(riid)) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = i;
      return S_OK;
    };
    v.AddRef = add_ref<I>;
    v.Release = release<I>;
    v.get_IsVisible = [](I* i, BOOL* out) {
      *out = self<Controller>(i)->visible;
      return S_OK;
    };
    v.put_IsVisible = [](I* i, BOOL value) {
      self<Controller>(i)->visible = value;
      record({{"call", "Controller.put_IsVisible"}, {"value", value != FALSE}});
      return S_OK;
    };
    v.get_Bounds = [](I* i, RECT* out) {
      *out = self<Controller>(i)->bounds;
      return S_OK;
    };
    v.put_Bounds = [](I* i, RECT r) {
      self<Controller>(i)->bounds = r;
      record({{"call", "Controller.put_Bounds"},
              {"left", r.left},
              {"top", r.top},
              {"right", r.right},
              {"bottom", r.bottom}});
      return S_OK;
    };
    v.get_ParentWindow = [](I* i, HWND* out) {
      *out = self<Controller>(i)->parent;
      return S_OK;
    };
    // Accepted without a log line. Left as stubs, this and MoveFocus would answer E_NOTIMPL and
    // log an unmodelled call each time.
    v.NotifyParentWindowPositionChanged = [](I*) { return S_OK; };
    v.MoveFocus = [](I*, COREWEBVIEW2_MOVE_FOCUS_REASON) { return S_OK; };
    v.Close = [](I* i) {
      auto* c = self<Controller>(i);
      // Navigations still queued or held see this flag and stop, and current_view() no longer
      // offers the view to commands.
      if (c->view) c->view->closed = true;
      record({{"call", "Controller.Close"}});
      return S_OK;
    };
    v.get_CoreWebView2 = [](I* i, ICoreWebView2** out) {
      *out = reinterpret_cast<ICoreWebView2*>(&self<Controller>(i)->view->com);
      return S_OK;
    };
    v.put_DefaultBackgroundColor = [](I*, COREWEBVIEW2_COLOR c) {
      record({{"call", "Controller.put_DefaultBackgroundColor"}, {"a", c.A}, {"r", c.R}, {"g", c.G}, {"b", c.B}});
      return S_OK;
    };
    return v;
  }();
  auto* c = new Controller{};
  c->com.lpVtbl = &vt;
  c->parent = parent;
  // The two refer to each other: the view finds its parent window through the controller, and the
  // controller marks the view closed. Both are linked before the program gets a pointer to either.
  c->view = make_view(c);
  return c;
}

// The controller made last. Commands act on this one, so after the program builds a new controller
// the old one gets no more of them.
Controller* g_controller = nullptr;

View* current_view() { return g_controller && !g_controller->view->closed ? g_controller->view : nullptr; }

// --- the test's commands -------------------------------------------------------------

WebMessageArgs* make_web_message(const std::string& source, const json& cmd) {
  static ICoreWebView2WebMessageReceivedEventArgsVtbl vt = [] {
    ICoreWebView2WebMessageReceivedEventArgsVtbl v;
    using I = ICoreWebView2WebMessageReceivedEventArgs;
    init_vtbl<kArgs, I, WebMessageArgs>(v);
    v.get_Source = [](I* i, LPWSTR* out) { return out_string(self<WebMessageArgs>(i)->source, out); };
    v.get_WebMessageAsJson = [](I* i, LPWSTR* out) { return out_string(self<WebMessageArgs>(i)->json_text, out); };
    v.TryGetWebMessageAsString = [](I* i, LPWSTR* out) -> HRESULT {
      auto* a = self<WebMessageArgs>(i);
      if (!a->is_string) {
        *out = nullptr;
        return E_INVALIDARG;
      }
      return out_string(a->string, out);
    };
    return v;
  }();
  auto* a = new WebMessageArgs{};
  a->com.lpVtbl = &vt;
  a->source = wide(source);
  // A "message" is given in both forms: for hi, the string is hi and the JSON text is the same
  // with quotes around it. Otherwise "json" is passed on as JSON only, even when its value is a
  // string, and a missing field becomes null.
  if (cmd.contains("message")) {
    a->is_string = true;
    a->string = wide(cmd["message"].get<std::string>());
    a->json_text = wide(json(cmd["message"].get<std::string>()).dump());
  } else {
    a->is_string = false;
    a->json_text = wide(cmd.value("json", json()).dump());
  }
  return a;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_named(const std::string& name) {
  if (name == "document") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  if (name == "stylesheet") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
  if (name == "image") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
  if (name == "script") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
  if (name == "fetch") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  // Any name not listed above counts as a font, so a misspelt context does not fail but shows up
  // in the log as the font value.
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT;
}

void run_command(const json& cmd) {
  // The command has to be a JSON object with fields of the expected types, as value() throws
  // otherwise. A missing field takes the default given at each place.
  const std::string what = cmd.value("do", "");
  View* v = current_view();
  // This and the commands down to "key" need only the parent window, so they stand before the
  // check for a live view and go on working after the view is closed.
  if (what == "window") {
    record({{"event", "Window"}, {"window", window_state(g_controller ? g_controller->parent : nullptr)}});
    return;
  }
  if (what == "move" || what == "restore") {
    HWND w = g_controller ? g_controller->parent : nullptr;
    if (w && what == "move") {
      // Size, stacking order and activation are left alone, so only the position changes. The
      // state logged below is read after the move.
      SetWindowPos(w, nullptr, cmd.value("x", 0), cmd.value("y", 0), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (w && what == "restore") ShowWindow(w, SW_RESTORE);
    record({{"event", what == "move" ? "Moved" : "Restored"}, {"window", window_state(w)}});
    return;
  }
  if (what == "key") {
    HWND w = g_controller ? g_controller->parent : nullptr;
    const auto vk = static_cast<WPARAM>(cmd.value("vk", 0));
    const bool alt = cmd.value("alt", false);
    // What the system sends a window for a key press, Alt held: WM_SYSKEYDOWN
    // with the context bit, which DefWindowProc turns into the system command.
    const LPARAM lp = 1 | (alt ? (1 << 29) : 0);
    record({{"event", "Key"}, {"vk", vk}, {"alt", alt}});
    if (w) {
      // Posted so that the keys pass through the program's message loop, where accelerators are
      // handled, instead of going straight to the window procedure.
      PostMessageW(w, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp);
      // Bits 30 and 31 mark a key that was down and is now released: with the repeat count of 1
      // that makes 0xC0000001, or 0xE0000001 with Alt.
      PostMessageW(w, alt ? WM_SYSKEYUP : WM_KEYUP, vk, lp | (1u << 30) | (1u << 31));
    }
    return;
  }
  if (!v) {
    record({{"event", "NoWebView"}, {"do", what}});
    return;
  }
  if (what == "complete") {
    auto held = std::move(v->held);
    // Each entry checks for a closed view itself, so if a handler closes the view during the first
    // one, the rest do nothing.
    for (auto& f : held) f();
  } else if (what == "page_navigates") {
    navigate(v, wide(cmd.value("uri", "")), TRUE);
  } else if (what == "frame_navigates") {
    auto* args = make_navigation_starting(wide(cmd.value("uri", "")), v->next_navigation++, TRUE);
    // Fired at once, not through the queue, and nothing follows it: no document request and no
    // completion. The log line carries the outcome.
    v->frame_navigation_starting.fire(&v->com, &args->com);
    // The handler count separates a navigation that a handler let through from one that nobody was
    // listening for.
    record({{"event", "FrameNavigationStarting"},
            {"uri", cmd.value("uri", "")},
            {"cancel", args->cancel != FALSE},
            {"handlers", v->frame_navigation_starting.size()}});
  } else if (what == "web_message") {
    // Without a "source" the message comes from the document now loaded; giving one lets a test
    // play a message from another origin.
    auto* args = make_web_message(cmd.value("source", v->source), cmd);
    record({{"event", "WebMessageReceived"}, {"source", utf8(args->source.c_str())}});
    v->web_message.fire(&v->com, &args->com);
  } else if (what == "resource") {
    request_resource(v, cmd.value("uri", ""), context_named(cmd.value("context", "font")));
  } else if (what == "new_window") {
    static ICoreWebView2NewWindowRequestedEventArgsVtbl vt = [] {
      ICoreWebView2NewWindowRequestedEventArgsVtbl t;
      using I = ICoreWebView2NewWindowRequestedEventArgs;
      init_vtbl<kArgs, I, NewWindowArgs>(t);
      t.get_Uri = [](I* i, LPWSTR* out) { return out_string(self<NewWindowArgs>(i)->uri, out); };
      t.put_NewWindow = [](I* i, ICoreWebView2* w) {
        self<NewWindowArgs>(i)->new_window_set = w != nullptr;
        return S_OK;
      };
      t.get_NewWindow = [](I*, ICoreWebView2** out) {
        *out = nullptr;
        return S_OK;
      };
      t.put_Handled = [](I* i, BOOL h) {
        self<NewWindowArgs>(i)->handled = h;
        return S_OK;
      };
      t.get_Handled = [](I* i, BOOL* out) {
        *out = self<NewWindowArgs>(i)->handled;
        return S_OK;
      };
      t.get_IsUserInitiated = [](I*, BOOL* out) {
        *out = TRUE;
        return S_OK;
      };
      return t;
    }();
    auto* a = new NewWindowArgs{};
    a->com.lpVtbl = &vt;
    a->uri = wide(cmd.value("uri", ""));
    // The handlers have to decide during this call, because handled and new_window_set are read
    // for the log right after it.
    v->new_window.fire(&v->com, &a->com);
    // Unhandled, the runtime would open a window of its own.
    record({{"event", "NewWindowRequested"},
            {"uri", cmd.value("uri", "")},
            {"handled", a->handled != FALSE},
            {"new_window", a->new_window_set},
            {"opens_window", !a->handled && !a->new_window_set}});
  } else if (what == "download") {
    static ICoreWebView2DownloadOperationVtbl ovt = [] {
      ICoreWebView2DownloadOperationVtbl t;
      using I = ICoreWebView2DownloadOperation;
      init_vtbl<kDownload, I, DownloadOperation>(t);
      // The address is the only thing modelled here; other calls on the operation go to the
      // logging stub.
      t.get_Uri = [](I* i, LPWSTR* out) { return out_string(self<DownloadOperation>(i)->uri, out); };
      return t;
    }();
    static ICoreWebView2DownloadStartingEventArgsVtbl vt = [] {
      ICoreWebView2DownloadStartingEventArgsVtbl t;
      using I = ICoreWebView2DownloadStartingEventArgs;
      init_vtbl<kArgs, I, DownloadArgs>(t);
      t.get_DownloadOperation = [](I* i, ICoreWebView2DownloadOperation** out) {
        *out = &self<DownloadArgs>(i)->operation->com;
        return S_OK;
      };
      t.get_Cancel = [](I* i, BOOL* out) {
        *out = self<DownloadArgs>(i)->cancel;
        return S_OK;
      };
      t.put_Cancel = [](I* i, BOOL c) {
        self<DownloadArgs>(i)->cancel = c;
        return S_OK;
      };
      t.get_Handled = [](I* i, BOOL* out) {
        *out = self<DownloadArgs>(i)->handled;
        return S_OK;
      };
      t.put_Handled = [](I* i, BOOL h) {
        self<DownloadArgs>(i)->handled = h;
        return S_OK;
      };
      return t;
    }();
    auto* op = new DownloadOperation{};
    op->com.lpVtbl = &ovt;
    op->uri = wide(cmd.value("uri", ""));
    auto* a = new DownloadArgs{};
    a->com.lpVtbl = &vt;
    a->operation = op;
    // Nothing is downloaded whatever the handlers decide; only their cancel decision reaches the
    // log.
    v->download_starting.fire(&v->com, &a->com);
    record({{"event", "DownloadStarting"},
            {"uri", cmd.value("uri", "")},
            {"cancel", a->cancel != FALSE},
            {"handlers", v->download_starting.size()}});
  } else if (what == "process_failed") {
    static ICoreWebView2ProcessFailedEventArgsVtbl vt = [] {
      ICoreWebView2ProcessFailedEventArgsVtbl t;
      using I = ICoreWebView2ProcessFailedEventArgs;
      init_vtbl<kArgs, I, ProcessFailedArgs>(t);
      t.get_ProcessFailedKind = [](I* i, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
        *out = self<ProcessFailedArgs>(i)->kind;
        return S_OK;
      };
      return t;
    }();
    // Without a "kind", or with one not listed below, the event is an exited render process. The
    // log keeps the word as the command gave it.
    const std::string kind = cmd.value("kind", "render");
    auto* a = new ProcessFailedArgs{};
    a->com.lpVtbl = &vt;
    a->kind = kind == "browser"               ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
              : kind == "render_unresponsive" ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                                              : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    record({{"event", "ProcessFailed"}, {"kind", kind}});
    // After the browser process has gone the old view is dead.
    if (a->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) v->closed = true;
    // Fired after the view has been marked closed, so the handlers already meet the dead view. For
    // the two render kinds the view stays usable and a Reload from the handler works.
    v->process_failed.fire(&v->com, &a->com);
  } else {
    record({{"event", "UnknownCommand"}, {"command", cmd}});
  }
}

void poll_commands() {
  static const auto dir = control_dir();
  if (dir.empty()) return;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // The error code form gives an empty range when the commands folder does not exist, where the
  // other form would throw on every tick.
  for (const auto& e : std::filesystem::directory_iterator(dir / L"commands", ec)) {
    if (e.path().extension() == L".json") files.push_back(e.path());
  }
  // The order is by text, not by number: 10.json comes before 2.json, so numbered commands need
  // leading zeros, as in 02.json and 10.json.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string text;
    if (std::FILE* in = _wfopen(f.c_str(), L"rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
      std::fclose(in);
    }
    // Removed before the command runs, so a message loop started while it runs does not pick up
    // the same file on the next tick.
    std::filesystem::remove(f, ec);
    // With exceptions turned off, a parse error comes back as a discarded value. It is logged as
    // BadCommand and the remaining files still run.
    auto cmd = json::parse(text, nullptr, false);
    if (cmd.is_discarded()) {
      record({{"event", "BadCommand"}, {"text", text}});
      continue;
    }
    run_command(cmd);
  }
}

// --- the environment -------------------------------------------------------------------

Environment* make_environment(const std::string& user_data) {
  static ICoreWebView2EnvironmentVtbl vt = [] {
    ICoreWebView2EnvironmentVtbl v;
    stub_all<kEnvironment>(v);
    using I = ICoreWebView2Environment;
    v.QueryInterface = [](I* i, REFIID riid, void** out) -> HRESULT {
      // Only the first version of the environment is offered; a query for a later one fails and
      // the program has to manage without it.
      if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ICoreWebView2Environment)) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = i;
      return S_OK;
    };
    v.AddRef = add_ref<I>;
    v.Release = release<I>;
    v.CreateCoreWebView2Controller = [](I*, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
      record({{"call", "CreateCoreWebView2Controller"}, {"parent", window_state(parent)}});
      // The call is logged before this check, so a request without a handler still shows in the
      // log but creates nothing.
      if (!h) return E_POINTER;
      h->lpVtbl->AddRef(h);
      later([h, parent] {
        // Made only when the queued work runs, so until the completion arrives commands still see
        // the previous controller, or none.
        g_controller = make_controller(parent);
        h->lpVtbl->Invoke(h, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&g_controller->com));
        h->lpVtbl->Release(h);
      });
      return S_OK;
    };
    v.CreateWebResourceResponse = [](I*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                     ICoreWebView2WebResourceResponse** out) {
      *out = &make_response(content, status, reason, headers)->com;
      return S_OK;
    };
    v.get_BrowserVersionString = [](I*, LPWSTR* out) { return out_string(L"0.0.0.0 (test double)", out); };
    return v;
  }();
  auto* e = new Environment{};
  e->com.lpVtbl = &vt;
  e->user_data = user_data;
  return e;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Logged before any check, so the log shows the attempt even when it is about to fail.
  record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"browser_folder", utf8(browserExecutableFolder)},
          {"user_data_folder", utf8(userDataFolder)},
          {"options", options != nullptr}});
  // The failure is returned directly and the handler is never called. It comes before the window
  // is made, so no commands are read in this mode.
  if (env_flag(L"LAUNCHER_WEBVIEW2_DOUBLE_NO_RUNTIME")) {
    // What the loader answers when no runtime is installed.
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (!handler) return E_POINTER;
  // Has to come before later(), which posts to this window; the thread calling here becomes the
  // one that runs all queued work.
  make_queue_window();
  g_poll = poll_commands;
  handler->lpVtbl->AddRef(handler);
  const std::string folder = utf8(userDataFolder);
  later([handler, folder] {
    // One environment serves the whole process. A second request gets the same object, which keeps
    // the user data folder of the first.
    if (!g_environment) g_environment = make_environment(folder);
    handler->lpVtbl->Invoke(handler, S_OK, &g_environment->com);
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}
