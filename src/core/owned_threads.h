#pragma once
// Threads the process owns from their start to its end. A task that runs in
// the background without anyone to wait for it (a watchdog, a task that lives
// as long as the window) starts here instead of on a thread left to itself:
// at shutdown every one of them is asked to stop, through its stop token, and
// waited for.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace launcher::owned_threads {

// Starts `body` on a new thread (with its own signal stack, guarded as
// `place`: an exception that escapes it is an internal failure). Threads
// that have ended are joined here, so the list holds the running ones only.
// Throws std::system_error when no thread can be started.
void start(std::string place, std::move_only_function<void(std::stop_token)> body);

// Asks every owned thread to stop and joins each one that ends within
// `limit`; returns the number that did not (they are left to the end of the
// process, which follows). Threads started afterwards are owned as before.
std::size_t stop_all(std::chrono::milliseconds limit);

// Owned threads still running.
std::size_t running();

}  // namespace launcher::owned_threads
