#pragma once
// Requests to end the program from outside: SIGTERM and SIGINT on Linux,
// Ctrl+C, Ctrl+Break and the closing console on Windows. The first request
// only sets a flag, so the program can stop its work in order; when it has
// not ended `grace` later, or a second request comes, the process ends at
// once with `note` on the standard output and exit status 128 + the signal
// number (130 for SIGINT, 143 for SIGTERM; 130 on Windows).
#include <chrono>
#include <string_view>

namespace launcher::platform {

void watch_termination_requests(std::chrono::milliseconds grace, std::string_view note);

// Whether a request has come since watch_termination_requests.
bool termination_requested();

}  // namespace launcher::platform
