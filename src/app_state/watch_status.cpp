// Watch status JSON: absent optional keys are left out here (the one record that does so).
#include "app_state/watch_status.h"

namespace vesk::app_state {

std::string_view watch_mode_text(WatchMode mode) {
  return mode == WatchMode::Native ? "native" : "polling";
}

std::string_view reason_category_text(WatchReasonCategory category) {
  switch (category) {
    case WatchReasonCategory::Permission: return "permission";
    case WatchReasonCategory::WatchLimit: return "watchLimit";
    case WatchReasonCategory::Filesystem: return "filesystem";
    case WatchReasonCategory::Unknown: break;
  }
  return "unknown";
}

void WatchRootStatus::write(json::Writer& w) const {
  w.begin_object();
  w.key("root").string(root);
  w.key("mode").string(watch_mode_text(mode));
  if (reason_category) w.key("reasonCategory").string(reason_category_text(*reason_category));
  if (reason) w.key("reason").string(*reason);
  if (fix_hint) w.key("fixHint").string(*fix_hint);
  if (polling_interval_seconds) w.key("pollingIntervalSeconds").unsigned_integer(*polling_interval_seconds);
  w.key("retryEnabled").boolean(retry_enabled);
  w.end_object();
}

std::string WatchRootStatus::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).take();
}

void WatcherStatus::write(json::Writer& w) const {
  w.begin_object();
  w.key("roots").begin_array();
  for (const auto& root : roots) root.write(w);
  w.end_array();
  w.end_object();
}

std::string WatcherStatus::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).take();
}

}  // namespace vesk::app_state
