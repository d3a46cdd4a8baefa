/*
 * Asks for a notice only when nobody is attending and at least 20 seconds passed.
 */
#include "gui/completion_notice.h"

namespace launcher::gui {

bool notify_on_completion(std::chrono::steady_clock::duration run_length, bool window_attended) {
  return !window_attended && run_length >= kLongUpdate;
}

}  // namespace launcher::gui
