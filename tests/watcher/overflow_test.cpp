// The overflow rules: which roots are reported whole after a lost queue, and which files below the others count as
// possibly missed logs. The re-sync that applies them against the kernel is in inotify_test.cpp.
#include "watcher/overflow.h"

#include <gtest/gtest.h>

namespace vesk::watcher::overflow {
namespace {

TEST(Overflow, PlanningRootsAreReportedWholeAndOtherRootsByTheirRecentLogs) {
  const std::pair<const char*, RootReport> roots[] = {
      {"/h/app/.planning", RootReport::Root},         {"/h/app/.planning/", RootReport::Root},
      {"/h/app/.Planning", RootReport::RecentLogs},   {"/h/.claude/projects", RootReport::RecentLogs},
      {"/h/.codex/sessions", RootReport::RecentLogs},
  };
  for (const auto& [root, report] : roots) EXPECT_EQ(report_for_root(root), report) << root;
}

TEST(Overflow, LogsModifiedSinceASecondBeforeTheLastDrainCount) {
  EXPECT_EQ(logs_missed_since(1'700'000'000'500), 1'700'000'000'500 - 1000);
  const std::pair<const char*, bool> names[] = {
      {"a.jsonl", true},  {"b.c.jsonl", true},    {".jsonl", true},
      {"a.JSONL", false}, {"a.jsonl.bak", false}, {"jsonl", false},
  };
  for (const auto& [name, log] : names) EXPECT_EQ(is_log_name(name), log) << name;
}

}  // namespace
}  // namespace vesk::watcher::overflow
