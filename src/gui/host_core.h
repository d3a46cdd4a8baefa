#pragma once
// The window host's rules, the same for every window backend: the page and
// what its origin serves, which navigation and which page message count, the
// boot (and the boot again after a reload), the 50 ms tick with its drain of
// host events and the position saving, the page's commands, close and exit,
// and what happens when the web view's process dies. A backend
// (gui/window_backend.h) creates the window and the web view, forwards their
// events to the calls below and carries out what the core asks of it.
//
// Everything here runs on the window thread, except that the core's own
// preview watcher thread posts through WindowBackend::post.
//
// A backend's run_window (gui/window_host.h) does, in this order:
//   1. create the window hidden, at window_inner_size(inputs.boot.bundle)
//      (logical pixels), and the web view inside it;
//   2. construct the HostCore with the inputs, itself and the page address
//      its web view serves the page from;
//   3. install its handlers (below), its 50 ms tick (posting
//      WindowCommand::Tick) and call start();
//   4. run its loop until `quit`, call stop_background_threads(), flush the
//      logs and end the process with 0.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/window_backend.h"
#include "gui/window_command.h"
#include "gui/window_host.h"

namespace launcher::gui {

// The address GTK's web view serves the page from (a scheme of its own).
inline constexpr std::string_view kGtkPageAddress = "launcher://app/";

// A web process that dies again within this time after the last recovery
// ends the launcher instead of being reloaded once more.
inline constexpr std::chrono::seconds kWebProcessRecoveryWindow{60};

// One answer of the page's origin.
struct PageResource {
  // Valid until the next call into the core on the window thread; a backend
  // that hands the bytes on asynchronously copies them.
  std::string_view bytes;
  std::string_view content_type;  // "text/html", "font/woff2", ...
  // For the page itself: the Content-Security-Policy header to send with it;
  // empty for other answers.
  std::string_view content_security_policy;
};

struct HostCoreOptions {
  // The page's address, ending in "/": "launcher://app/" on GTK, an https
  // address of a host of its own on WebView2. The page is this address (or
  // its "index.html"); its fonts are under "fonts/".
  std::string page_address{kGtkPageAddress};
  // The clock of the web-process recovery rule (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // What "fatal_error.txt" says when the web view's process dies again too
  // soon; empty: the core's own text (the web view's process keeps failing).
  std::string web_process_fatal_message;
};

class HostCore {
 public:
  HostCore(WindowInputs inputs, WindowBackend& backend, HostCoreOptions options = {});
  ~HostCore();  // stops the preview watcher
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // Places the window (the saved position when enough of it stays on a
  // monitor, else centred on the nearest monitor), chooses the page (built
  // in, or the preview file, starting the preview watcher) and loads it.
  // The window stays hidden until the page's first load has been booted.
  // It also connects the inputs' window requests (a later start of the
  // launcher) to the loop, through WindowBackend::post.
  void start();

  // A command posted through WindowBackend::post (the tick, the page's exit,
  // minimise and drag, a preview reload, the first load, a request to bring
  // the window to the front). Ignored once the window is closing.
  void handle(WindowCommand command);

  const std::string& page_address() const;

  // Whether the web view may load `uri`. Only the page itself in the top
  // frame is ever allowed; a refusal is logged. Backends refuse new windows,
  // downloads and file access on their own, without asking.
  bool allow_navigation(std::string_view uri, bool top_frame);

  // What the page's origin serves for a request of `uri` (the page, its font
  // files); nullopt: not found. Other addresses are never served.
  std::optional<PageResource> resource(std::string_view uri) const;

  // A text the page posted with window.ipc.postMessage. `source_uri` is the
  // address of the document that posted it, `top_frame` whether that document
  // is the web view's top document. Only the page in the top frame is heard.
  void on_page_message(std::string_view message, std::string_view source_uri, bool top_frame);

  // The web view finished loading its top document (also a failed load).
  // The first one boots the page and shows the window; a later one boots a
  // page that was reloaded (preview, or after its web process died).
  void on_load_finished();

  // The system asks the window to close (Alt+F4, the window menu): the
  // controller is told to shut down, the position saved, the loop ended.
  void on_close_request();

  // The web view's content process ended (crashed, killed, out of memory);
  // `reason` is a short text for the log. The first time, and whenever the
  // last recovery is longer ago than kWebProcessRecoveryWindow, the page is
  // loaded again and booted again; otherwise the launcher ends through the
  // fatal path ("fatal_error.txt") with a message that says so.
  void on_web_process_gone(std::string_view reason);

  // True once exit or close has begun (the loop is ending).
  bool closing() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// After the window's loop: asks the process's owned threads (the controller,
// the server list, ...) to stop and waits for them a few seconds at most; one
// that is still busy then ends with the process.
void stop_background_threads();

}  // namespace launcher::gui
