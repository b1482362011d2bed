// The overflow rules (see the header).
#include "watcher/overflow.h"

#include "watcher/paths.h"

namespace vesk::watcher::overflow {

RootReport report_for_root(const std::filesystem::path& root) {
  return is_planning_folder(root) ? RootReport::Root : RootReport::RecentLogs;
}

std::int64_t logs_missed_since(std::int64_t last_drain_ms) {
  // A last drain at 50000 gives 49000: a log modified at 49000 is reported, one at 48999 is not.
  return last_drain_ms - kDrainMarginMillis;
}

bool is_log_name(std::string_view name) {
  // Unlike has_jsonl_extension, this also accepts the bare name ".jsonl".
  return name.ends_with(".jsonl");
}

}  // namespace vesk::watcher::overflow
