#include "core/owned_threads.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/crash.h"

namespace launcher::owned_threads {
namespace {

struct Owned {
  std::jthread thread;
  bool ended = false;  // under Registry::mu
};

struct Registry {
  std::mutex mu;
  std::condition_variable ended;
  std::list<Owned> threads;
};

// Never destroyed: a thread may still end (and say so) while the process
// runs its exit-time destructors.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

// Joins the threads that have ended; call with the lock held.
void join_ended(std::list<Owned>& threads) {
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->ended) {
      if (it->thread.joinable()) it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void start(std::string place, std::move_only_function<void(std::stop_token)> body) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  join_ended(r.threads);
  auto& owned = r.threads.emplace_back();
  try {
    owned.thread =
        std::jthread([&r, &owned, place = std::move(place), body = std::move(body)](std::stop_token stop) mutable {
          {
            const crash::ThreadSignalStack signal_stack;
            (void)crash::run_guarded(place, [&] { body(stop); });
          }
          std::lock_guard ended_lock(r.mu);
          owned.ended = true;
          r.ended.notify_all();
        });
  } catch (...) {
    r.threads.pop_back();
    throw;
  }
}

std::size_t stop_all(std::chrono::milliseconds limit) {
  auto& r = registry();
  std::unique_lock lock(r.mu);
  for (auto& owned : r.threads) owned.thread.request_stop();
  const auto all_ended = [&] {
    for (const auto& owned : r.threads)
      if (!owned.ended) return false;
    return true;
  };
  r.ended.wait_for(lock, limit, all_ended);
  join_ended(r.threads);
  // What did not stop in time goes on until the process ends, which is next;
  // its entry stays for it to mark its end in.
  for (auto& owned : r.threads)
    if (owned.thread.joinable()) owned.thread.detach();
  return r.threads.size();
}

std::size_t running() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::size_t n = 0;
  for (const auto& owned : r.threads) n += owned.ended ? 0 : 1;
  return n;
}

}  // namespace launcher::owned_threads
