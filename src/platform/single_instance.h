#pragma once
// One running launcher per per-user folder. The first start holds an
// exclusive lock on a lock file in that folder (platform/file_lock.h) and
// listens beside it (a Unix socket next to the lock file on Linux, a named
// pipe named after the lock file's path on Windows); a later start finds the
// lock held and asks the first, through that channel, to bring its window to
// the front. The only request is "present"; anything else is ignored.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace launcher::platform {

// The first start's side: the lock and the listener, for the life of the
// object. `on_present` runs on the listener's own thread.
class PrimaryInstance {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
  };
  PrimaryInstance(FileLock lock, std::unique_ptr<Listener> listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}
  ~PrimaryInstance() { listener_.reset(); }  // stop listening before the lock goes

 private:
  FileLock lock_;
  std::unique_ptr<Listener> listener_;
};

// Takes the instance lock at `lock_file` (its folder must exist) and starts
// listening. nullptr when another start holds the lock; the error is the
// system's text.
std::expected<std::unique_ptr<PrimaryInstance>, std::string> claim_primary_instance(
    const std::filesystem::path& lock_file, std::function<void()> on_present);

// A later start's side: asks the holder of `lock_file` to present its window
// and waits up to `timeout` for its answer. The error is the system's text
// (nothing listens yet, or no answer).
std::expected<void, std::string> ask_primary_to_present(const std::filesystem::path& lock_file,
                                                        std::chrono::milliseconds timeout);

namespace detail {
// Each platform's listener and request (linux/, windows/).
std::expected<std::unique_ptr<PrimaryInstance::Listener>, std::string> listen_for_present(
    const std::filesystem::path& lock_file, std::function<void()> on_present);
}  // namespace detail

}  // namespace launcher::platform
