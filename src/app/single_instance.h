#pragma once
// One launcher per per-user folder: the first start keeps running; a later
// start asks it to bring its window to the front and ends.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/single_instance.h"

namespace launcher::app {

struct InstanceClaim {
  enum class Role {
    First,   // this start runs the launcher
    Second,  // another start runs it and has been asked to present its window
  };
  Role role = Role::First;
  // First: held for the life of the process. Null when no single instance
  // can be had (no per-user folder, a file-system error): the launcher then
  // runs all the same, and `note` says why.
  std::unique_ptr<platform::PrimaryInstance> instance;
  std::string note;
};

// Claims the instance at `lock_file` (its folder is created when missing).
// When another start holds it, that start is asked to present its window;
// one that has only just taken the lock is given until `patience` has passed
// to answer. The error (the other start holds the lock but does not answer)
// is "Лаунчер уже запущен, но не отвечает: {}".
std::expected<InstanceClaim, std::string> claim_single_instance(
    const std::optional<std::filesystem::path>& lock_file, std::function<void()> on_present,
    std::chrono::milliseconds patience = std::chrono::seconds(5));

// Keeps the first start's claim until the process ends.
void keep_for_process(std::unique_ptr<platform::PrimaryInstance> instance);
// Lets go of the kept claim: the self-update does so right before it starts
// the new build, which must find the instance free, not this process on its
// way out.
void release_kept_instance();

}  // namespace launcher::app
