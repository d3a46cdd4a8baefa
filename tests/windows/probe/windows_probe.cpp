// A small program that the Windows platform tests start, replace and crash;
// built twice ("old" and "new") so that a test can tell which build ran.
// Every mode works in the current folder:
//   windows_probe                 writes its build name to "marker.txt"
//   windows_probe hold            writes "started.txt", waits for "release.txt",
//                                 then writes its build name to "held.txt"
//   windows_probe replace-self F  replaces its own executable with file F and
//                                 writes "ok" or the error to "replaced.txt"
//   windows_probe crash           installs the crash hook and dereferences null
//   windows_probe crash-behind    the same with a filter set over the hook's that
//                                 calls it and then resumes the faulting code
//   windows_probe abort           installs the crash hook and calls std::abort
//   windows_probe fatal TEXT      writes TEXT through the start-up's fatal path
//   windows_probe lock FILE       takes the lock on FILE, writes "locked.txt" ("yes" or
//                                 the error), then waits (up to a minute) to be killed
//   windows_probe instance FILE   claims the single instance at FILE, writes
//                                 "claimed.txt" ("first", "held" or the error), adds a
//                                 line to "presented.txt" for every present request and
//                                 waits (up to a minute) to be killed
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/crash.h"
#include "core/log.h"
#include "core/utf8_path.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/single_instance.h"

#ifndef PROBE_BUILD
#error PROBE_BUILD must name the build
#endif

namespace {
void write(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
void wait_to_be_killed() { std::this_thread::sleep_for(std::chrono::minutes(1)); }

LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

LONG WINAPI resuming_filter(EXCEPTION_POINTERS* info) {
  if (g_previous_filter) g_previous_filter(info);
  return EXCEPTION_CONTINUE_EXECUTION;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace launcher;
  const auto args = platform::command_line_arguments(argc, argv);
  if (args.size() == 1) {
    write("marker.txt", PROBE_BUILD);
    return 0;
  }
  const std::string mode = args[1];
  if (mode == "hold") {
    write("started.txt", PROBE_BUILD);
    for (int i = 0; i < 6000 && !std::filesystem::exists("release.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write("held.txt", PROBE_BUILD);
    return 0;
  }
  if (mode == "replace-self" && args.size() == 3) {
    auto r = platform::replace_running_executable(path_from_utf8(args[2]));
    write("replaced.txt", r ? std::string("ok") : r.error());
    return 0;
  }
  if (mode == "crash" || mode == "crash-behind") {
    crash::install_crash_hook();
    if (mode == "crash-behind") g_previous_filter = SetUnhandledExceptionFilter(resuming_filter);
    volatile int* p = nullptr;
    *p = 1;
    return 0;
  }
  if (mode == "abort") {
    crash::install_crash_hook();
    std::abort();
  }
  if (mode == "lock" && args.size() == 3) {
    auto lock = platform::FileLock::try_acquire(path_from_utf8(args[2]));
    write("locked.txt", lock ? std::string("yes") : "error: " + lock.error().text);
    wait_to_be_killed();
    return 0;
  }
  if (mode == "instance" && args.size() == 3) {
    auto claimed = platform::claim_primary_instance(path_from_utf8(args[2]), [] {
      std::ofstream("presented.txt", std::ios::binary | std::ios::app) << "present\n";
    });
    write("claimed.txt", !claimed ? "error: " + claimed.error() : *claimed ? "first" : "held");
    wait_to_be_killed();
    return 0;
  }
  if (mode == "fatal" && args.size() == 3) {
    log::install();
    crash::write_fatal_error(args[2]);
    return 1;
  }
  return 2;
}
