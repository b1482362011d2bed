// What the change layer reports after the kernel's event queue overflowed and events were lost. The watches are
// rebuilt from the folders as they are now (watch_table.h); what they may have missed is reported the way the
// routing (routing.h) reads it: a `.planning` root as a whole, since any path in it means one refresh of its
// project, and below any other root (the session-log folders) every log modified since the queue was last drained,
// with a second's margin, since only logs matter there and the indexer resumes each from its stored offset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vesk::watcher::overflow {

inline constexpr std::int64_t kDrainMarginMillis = 1000;

enum class RootReport {
  Root,        // the root itself
  RecentLogs,  // the logs below it modified since the last drain
};

RootReport report_for_root(const std::filesystem::path& root);

// The modification time (milliseconds since the Unix epoch) from which a log counts as possibly missed.
std::int64_t logs_missed_since(std::int64_t last_drain_ms);

// A file (never a folder) the re-sync walk finds below a RecentLogs root is a log when its name ends in ".jsonl";
// it is reported when it was modified at or after `logs_missed_since`.
bool is_log_name(std::string_view name);

}  // namespace vesk::watcher::overflow
