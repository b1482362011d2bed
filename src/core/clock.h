// The wall clock in milliseconds since the Unix epoch, the unit of every stored session and completion time.
// Header-only. The scan's persistence, the session index run and the project and index commands read it here; the
// watcher keeps a copy of its own, and settings (whole seconds), the heatmap (the calendar day) and the stage trace
// (microseconds) read the system clock in their own units.
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk {

// 0 when the system clock reads a time before the epoch.
inline std::int64_t now_unix_millis() {
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::int64_t>(since.count());
}

}  // namespace vesk
