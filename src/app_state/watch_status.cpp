// Watch status texts; the records' JSON comes from their field tables (watch_status.h).
#include "app_state/watch_status.h"

namespace vesk::app_state {

// A two-way choice, not a switch: whatever is not Native reads as "polling", so a new mode would
// take that text silently.
std::string_view watch_mode_text(WatchMode mode) {
  return mode == WatchMode::Native ? "native" : "polling";
}

std::string_view reason_category_text(WatchReasonCategory category) {
  switch (category) {
    case WatchReasonCategory::Permission: return "permission";
    case WatchReasonCategory::WatchLimit: return "watchLimit";
    case WatchReasonCategory::Filesystem: return "filesystem";
    // Leaves the switch for the shared return below, which also gives a value outside the
    // enumerators a text.
    case WatchReasonCategory::Unknown: break;
  }
  return "unknown";
}

std::string WatchRootStatus::to_json() const {
  return json::to_text(*this);
}

std::string WatcherStatus::to_json() const {
  return json::to_text(*this);
}

}  // namespace vesk::app_state
