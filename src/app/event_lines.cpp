#include "app/event_lines.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "core/i18n.h"
#include "core/messages.h"

namespace launcher::app {

std::string EventLinePrinter::text(const std::string& maybe_marker) const {
  // Text without the marker passes through unchanged; otherwise the marker is cut off and the rest
  // is the translation key.
  if (!is_translation_marker(maybe_marker)) return maybe_marker;
  return i18n::translate(language_, std::string_view(maybe_marker).substr(kTranslationMarker.size()));
}

std::string EventLinePrinter::progress_line(int percent) const {
  if (transfer_text_.empty()) return fmt::format("[progress] {}%", percent);
  return fmt::format("[progress] {}% — {}", percent, transfer_text_);
}

std::optional<std::string> EventLinePrinter::line(const HostEvent& event) {
  return std::visit(
      [this](const auto& e) -> std::optional<std::string> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ev::StatusText>) {
          // A check sends one per file: a plain text goes in without a copy of its own.
          if (is_translation_marker(e.text)) return fmt::format("[status] {}", text(e.text));
          std::string out;
          out.reserve(9 + e.text.size());
          out += "[status] ";
          out += e.text;
          return out;
        } else if constexpr (std::is_same_v<T, ev::LogLine>) {
          return fmt::format("[log] {}", text(e.text));
        } else if constexpr (std::is_same_v<T, ev::TransferLabels>) {
          transfer_text_ = e.transfer_text;
          // A transfer reports its percentage first, then these labels.
          if (!pending_percent_) return std::nullopt;
          const int key = *pending_percent_;
          pending_percent_.reset();
          return progress_line(key);
        } else if constexpr (std::is_same_v<T, ev::FilesCount>) {
          if (e.done != 0) return std::nullopt;
          downloading_ = true;
          last_percent_ = -1;
          return fmt::format("[files] {} to download", e.total);
        } else if constexpr (std::is_same_v<T, ev::Progress>) {
          // A reset to zero starts each phase; it says nothing yet.
          if (e.file_percent == 0 && e.total_percent == 0) return std::nullopt;
          // While downloading, the phase percentage; before, the check's.
          const float shown = downloading_ ? e.total_percent : e.file_percent;
          const int step = downloading_ ? 1 : 10;
          const int key = static_cast<int>(std::floor(std::clamp(shown, 0.0f, 100.0f))) / step * step;
          if (key == last_percent_) return std::nullopt;
          last_percent_ = key;
          if (!downloading_) return fmt::format("[check] {}%", key);
          // Printed with the labels of the same report, which follow it; the
          // closing 100 % has none and is printed with the completion.
          pending_percent_ = key;
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, ev::FileFinished>) {
          return fmt::format("[done] {}", e.path);
        } else if constexpr (std::is_same_v<T, ev::UpdateCompleted>) {
          if (pending_percent_) {
            const int key = *pending_percent_;
            pending_percent_.reset();
            return progress_line(key) + "\n[completed]";
          }
          return std::string("[completed]");
        } else if constexpr (std::is_same_v<T, ev::UpdateCancelled>) {
          return std::string("[cancelled]");
        } else if constexpr (std::is_same_v<T, ev::UpdateFailed>) {
          return fmt::format("[failed] {}", text(e.error));
        } else if constexpr (std::is_same_v<T, ev::MirrorFailure>) {
          return fmt::format("[mirror failure] {}", text(e.error));
        } else {
          return std::nullopt;
        }
      },
      event);
}

}  // namespace launcher::app
