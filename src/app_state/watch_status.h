// Watch status records: how each watched root is followed (natively or by 60-second polling) and why, and
// their JSON. WatchRootStatus is the one record that leaves absent optional keys out instead of writing null:
// the settings view tells native roots by the missing reason keys. They live with the shared state, which holds
// the list, so the watcher that writes it and the command that reads it both reach them from below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace vesk::app_state {

enum class WatchMode { Native, Polling };
enum class WatchReasonCategory { Permission, WatchLimit, Filesystem, Unknown };

// "native", "polling".
std::string_view watch_mode_text(WatchMode mode);
// "permission", "watchLimit", "filesystem", "unknown".
std::string_view reason_category_text(WatchReasonCategory category);

struct WatchRootStatus {
  std::string root;  // display text of the watched folder
  WatchMode mode = WatchMode::Native;
  std::optional<WatchReasonCategory> reason_category;
  std::optional<std::string> reason;
  std::optional<std::string> fix_hint;
  std::optional<std::uint64_t> polling_interval_seconds;
  bool retry_enabled = false;

  // Keys root, mode, [reasonCategory, reason, fixHint, pollingIntervalSeconds when present], retryEnabled.
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const WatchRootStatus&, const WatchRootStatus&) = default;
};

struct WatcherStatus {
  std::vector<WatchRootStatus> roots;

  // {"roots":[…]}
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const WatcherStatus&, const WatcherStatus&) = default;
};

}  // namespace vesk::app_state
