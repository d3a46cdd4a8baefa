#pragma once
// Everything one update run shares with its phases: built once by the
// controller, held by reference count, read by every patcher operation.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8_path.h"
#include "core/config.h"
#include "core/messages_fwd.h"
#include "core/settings.h"
#include "core/update_mirror_entry.h"
#include "net/http_client.h"

namespace launcher::patcher {

// The text of the active update source behind one lock. Held only to copy or
// replace the text.
class ActiveSourceCell {
 public:
  explicit ActiveSourceCell(std::string text = {}) : text_(std::move(text)) {}
  std::string get() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

struct PatcherContext {
  EventSender events;
  Config config;  // game directory (`game.game_path`), manifest key, network values
  net::HttpClient http;
  std::shared_ptr<ActiveSourceCell> active_source = std::make_shared<ActiveSourceCell>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>();
  std::vector<UpdateMirrorEntry> mirrors;
  // The running launcher's own executable; empty: asked from the platform layer.
  // Files that resolve to it are replaced through the running-executable
  // replacement instead of a plain rename.
  std::filesystem::path self_executable;

  std::string source() const { return active_source ? active_source->get() : std::string(); }
  bool cancelled() const { return cancel && cancel->load(); }
  std::filesystem::path game_dir() const { return path_from_utf8(config.game.game_path); }
  // Events that cannot be delivered are dropped.
  void send(HostEvent event) const;
  void log_line(std::string text) const;
};

using PatcherContextPtr = std::shared_ptr<const PatcherContext>;

// Text of every cancelled patcher operation; any message containing
// "отменена" counts as a cancellation.
inline constexpr std::string_view kCancelledMessage = "Операция отменена";

}  // namespace launcher::patcher
