#pragma once
// What the host core (gui/host_core.h) asks of a platform's window and web
// view. A backend (gui/gtk/ with GTK 3 + WebKitGTK, gui/windows/ with Win32 +
// WebView2) only translates: every rule (which navigation is allowed, which
// message counts, what the page's origin serves, when to boot, when to save
// the position, what to do when the web view's process dies) is the core's.
//
// Threads: `post` may be called from any thread; every other call is made on
// the window thread only, and never before the window and its web view exist.
// Coordinates and sizes are physical screen pixels (device pixels); a backend
// whose toolkit works in logical pixels converts with its scale factor.
#include <optional>
#include <string>
#include <vector>

#include "gui/window_command.h"
#include "gui/window_position.h"

namespace launcher::gui {

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Any thread: has the window thread call HostCore::handle(command) soon.
  // Commands posted from one thread arrive in the order posted. After `quit`
  // a posted command may be dropped.
  virtual void post(WindowCommand command) = 0;

  // Runs `script` in the top document of the web view; its result and any
  // error are ignored. Does nothing while the view has no document.
  virtual void evaluate(const std::string& script) = 0;

  // Loads `address` (always the core's page address) as the top document,
  // replacing what is shown; the bytes come from HostCore::resource. The
  // backend reports the end of the load with HostCore::on_load_finished.
  // Also used to bring the page back after its web process died.
  virtual void navigate(const std::string& address) = 0;

  // Shows the hidden window (once, after the page has booted).
  virtual void show() = 0;

  // Minimises the window; it keeps its taskbar button.
  virtual void minimize() = 0;

  // Brings the shown window to the front: restored if minimised, raised,
  // given the focus (a later start of the launcher asks for the window).
  virtual void present() = 0;

  // True while the primary pointer button is held down right now. A move that
  // starts without a held button would follow the pointer until some later
  // click, so the core starts one only when this is true.
  virtual bool pointer_button_held() = 0;

  // Starts the system's move of the window with the pointer, ended by the
  // button's release. A failing step silently ends the action.
  virtual void start_drag() = 0;

  // The top-left corner of the window's outer rectangle; nullopt when it
  // cannot be read.
  virtual std::optional<ScreenPoint> position() = 0;

  // Moves the window's outer top-left corner to `pos`.
  virtual void move_to(ScreenPoint pos) = 0;

  // The window's outer size.
  virtual WindowSize outer_size() = 0;

  // Every monitor's full rectangle (not the work area).
  virtual std::vector<ScreenRect> monitors() = 0;

  // The rectangle of the monitor nearest to the window (before the window is
  // placed: the primary monitor); nullopt when there is none.
  virtual std::optional<ScreenRect> nearest_monitor() = 0;

  // Whether the player has the window in front of them: shown, not minimised,
  // and the active window.
  virtual bool attended() = 0;

  // A desktop notification with `title` and `body` (UTF-8); clicking it asks
  // for the window (the backend posts WindowCommand::Present). Failures are
  // ignored: the page shows the same.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // The system's folder picker, modal to the window, opened at `initial`
  // (UTF-8); the folder chosen (UTF-8), or nullopt when the player cancelled.
  virtual std::optional<std::string> choose_folder(const std::string& initial) = 0;

  // Ends the window's event loop; run_window then ends the process with
  // status 0. Called once.
  virtual void quit() = 0;
};

}  // namespace launcher::gui
