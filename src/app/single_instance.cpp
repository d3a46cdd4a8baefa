/*
 * Tries to claim the lock, asks its holder to present itself when that fails, and repeats both
 * until one works or the patience runs out. A claim meant to last goes from the caller through
 * keep_for_process() into one mutex-guarded slot, where release_kept_instance() can find it later.
 */
#include "app/single_instance.h"

#include <mutex>
#include <thread>

#include "core/utf8_path.h"

namespace launcher::app {

std::expected<InstanceClaim, std::string> claim_single_instance(const std::optional<std::filesystem::path>& lock_file,
                                                                std::function<void()> on_present,
                                                                std::chrono::milliseconds patience) {
  InstanceClaim out;
  if (!lock_file) {
    out.note = "Единственный экземпляр недоступен: папка данных пользователя не определена";
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(lock_file->parent_path(), ec);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The callback is passed without a move because a later round may need it again.
    auto primary = platform::claim_primary_instance(*lock_file, on_present);
    if (!primary) {
      out.note = "Единственный экземпляр недоступен (" + path_to_utf8(*lock_file) + "): " + primary.error();
      return out;
    }
    if (*primary) {
      out.instance = std::move(*primary);
      return out;
    }
    // Held by another start: it listens from the moment it holds the lock on.
    auto asked = platform::ask_primary_to_present(*lock_file, std::chrono::seconds(2));
    if (asked) {
      out.role = InstanceClaim::Role::Second;
      return out;
    }
    // Tested after an attempt, so even zero patience makes one claim and one request, and a round
    // already begun is not cut short.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("Лаунчер уже запущен, но не отвечает: " + asked.error());
    // The holder may also have ended since the claim failed; the next round can then take the lock
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {
std::mutex g_kept_mu;
std::unique_ptr<platform::PrimaryInstance>& kept() {
  static auto* instance = new std::unique_ptr<platform::PrimaryInstance>();  // never destroyed at exit
  return *instance;
}
}  // namespace

void keep_for_process(std::unique_ptr<platform::PrimaryInstance> instance) {
  std::lock_guard lock(g_kept_mu);
  kept() = std::move(instance);
}

void release_kept_instance() {
  // Declared outside the locked block, so the claim is destroyed after the mutex is free. With
  // nothing kept, this is null and the call has no effect.
  std::unique_ptr<platform::PrimaryInstance> gone;
  {
    std::lock_guard lock(g_kept_mu);
    gone = std::move(kept());
  }
}

}  // namespace launcher::app
