#pragma once
// Host events as plain text lines, for headless runs (the admin tool's sync).
#include <optional>
#include <utility>
#include <string>

#include "core/messages_fwd.h"

namespace launcher::app {

// Turns the events of an update run into lines. Progress is shown once per
// whole percent of the phase, with the transfer text that follows it, not
// per event.
class EventLinePrinter {
 public:
  explicit EventLinePrinter(std::string language) : language_(std::move(language)) {}

  // The line for one event, or nothing for events that add no information.
  std::optional<std::string> line(const HostEvent& event);

 private:
  std::string text(const std::string& maybe_marker) const;
  std::string progress_line(int percent) const;

  std::string language_;
  std::string transfer_text_;
  int last_percent_ = -1;
  bool downloading_ = false;
  std::optional<int> pending_percent_;  // shown with the labels that follow
};

}  // namespace launcher::app
