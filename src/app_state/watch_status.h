// Watch status records: how each watched root is followed (natively or by 60-second polling) and why, and
// their field tables. WatchRootStatus is the one record that leaves absent optional keys out instead of writing null:
// the settings view tells native roots by the missing reason keys. They live with the shared state, which holds
// the list, so the watcher that writes it and the command that reads it both reach them from below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fields.h"

namespace vesk::app_state {

enum class WatchMode { Native, Polling };
enum class WatchReasonCategory { Permission, WatchLimit, Filesystem, Unknown };

// "native", "polling".
std::string_view watch_mode_text(WatchMode mode);
// "permission", "watchLimit", "filesystem", "unknown".
std::string_view reason_category_text(WatchReasonCategory category);

// The enums' JSON texts (json_text) and every value each can take (json_values, for the page's types).
inline std::string_view json_text(WatchMode mode) {
  return watch_mode_text(mode);
}
inline std::string_view json_text(WatchReasonCategory category) {
  return reason_category_text(category);
}
constexpr std::array<WatchMode, 2> json_values(json::Of<WatchMode>) {
  return {WatchMode::Native, WatchMode::Polling};
}
constexpr std::array<WatchReasonCategory, 4> json_values(json::Of<WatchReasonCategory>) {
  return {WatchReasonCategory::Permission, WatchReasonCategory::WatchLimit, WatchReasonCategory::Filesystem,
          WatchReasonCategory::Unknown};
}

struct WatchRootStatus {
  std::string root;  // display text of the watched folder
  WatchMode mode = WatchMode::Native;
  std::optional<WatchReasonCategory> reason_category;
  std::optional<std::string> reason;
  std::optional<std::string> fix_hint;
  std::optional<std::uint64_t> polling_interval_seconds;
  bool retry_enabled = false;

  std::string to_json() const;
  friend bool operator==(const WatchRootStatus&, const WatchRootStatus&) = default;
};
// The reason keys are left out, not null, when absent.
constexpr auto json_table(json::Of<WatchRootStatus>) {
  using S = WatchRootStatus;
  return json::record<S>("WatchRootStatus", json::field("root", &S::root), json::field("mode", &S::mode),
                         json::omit_empty("reasonCategory", &S::reason_category),
                         json::omit_empty("reason", &S::reason), json::omit_empty("fixHint", &S::fix_hint),
                         json::omit_empty("pollingIntervalSeconds", &S::polling_interval_seconds),
                         json::field("retryEnabled", &S::retry_enabled));
}

struct WatcherStatus {
  std::vector<WatchRootStatus> roots;

  std::string to_json() const;
  friend bool operator==(const WatcherStatus&, const WatcherStatus&) = default;
};
constexpr auto json_table(json::Of<WatcherStatus>) {
  return json::record<WatcherStatus>("WatcherStatus", json::field("roots", &WatcherStatus::roots));
}

}  // namespace vesk::app_state
