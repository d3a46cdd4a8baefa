/*
 * Takes the lock first and starts the listener only once it is held, then hands both to one owning
 * object.
 */
#include "platform/single_instance.h"

namespace launcher::platform {

std::expected<std::unique_ptr<PrimaryInstance>, std::string> claim_primary_instance(
    const std::filesystem::path& lock_file, std::function<void()> on_present) {
  auto lock = FileLock::try_acquire(lock_file);
  if (!lock) {
    // A held lock is no error: callers get a successful result holding a null pointer.
    if (lock.error().kind == FileLockError::Kind::Held) return std::unique_ptr<PrimaryInstance>();
    return std::unexpected(lock.error().text);
  }
  auto listener = detail::listen_for_present(lock_file, std::move(on_present));
  if (!listener) return std::unexpected(listener.error());
  return std::make_unique<PrimaryInstance>(std::move(*lock), std::move(*listener));
}

}  // namespace launcher::platform
