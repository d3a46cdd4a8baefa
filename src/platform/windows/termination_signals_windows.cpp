// Ctrl+C, Ctrl+Break and the closing console: the console's handler runs on
// a thread of its own, so it can wait out the grace time itself.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/termination_signals.h"

namespace launcher::platform {
namespace {

std::atomic<int> g_requests{0};
std::chrono::milliseconds g_grace{0};
std::string g_note;

[[noreturn]] void end_now() {
  std::fwrite(g_note.data(), 1, g_note.size(), stdout);
  std::fflush(stdout);
  std::_Exit(130);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_requests.fetch_add(1) > 0) end_now();
  std::this_thread::sleep_for(g_grace);
  end_now();
}

}  // namespace

void watch_termination_requests(std::chrono::milliseconds grace, std::string_view note) {
  g_grace = grace;
  g_note.assign(note);
  if (!g_note.empty() && g_note.back() != '\n') g_note.push_back('\n');
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool termination_requested() { return g_requests.load() != 0; }

}  // namespace launcher::platform
