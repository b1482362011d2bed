// A session log emptied in place while the app runs: the running watcher's pass removes its session, and every view
// the page reads (portfolio, heatmap, session lists, charts) then shows what a fresh cache that only saw the emptied
// log shows, with no further index run.
#include <cstdint>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "core/clock.h"
#include "support/temp_dir.h"
#include "support/today.h"

namespace vesk::dispatch {
namespace {

namespace fs = std::filesystem;
using app::testing_support::boot;
using app::testing_support::DispatchHarness;
using app::testing_support::EventLog;
using app::testing_support::TempHome;
using nlohmann::json;

json ok(const std::string& envelope) {
  auto parsed = json::parse(envelope);
  EXPECT_TRUE(parsed.contains("ok")) << envelope;
  return parsed["ok"];
}

// What the page's views read, as the page asks for it. The scan times are left out: two caches scan at other times.
json views(DispatchHarness& app, const std::string& project) {
  json portfolio = ok(app.call("get_portfolio"));
  for (auto& p : portfolio["projects"]) p.erase("lastScannedAt");
  return {{"portfolio", portfolio},
          {"heatmap", ok(app.call("get_portfolio_heatmap", {{"days", 90}}))},
          {"sessions", ok(app.call("list_global_sessions", {{"filters", json::object()}}))},
          {"project sessions", ok(app.call("list_project_sessions", {{"projectId", project}}))},
          {"charts", ok(app.call("get_global_chart_data", {{"filters", json::object()}}))},
          {"project charts", ok(app.call("get_project_chart_data", {{"projectId", project}, {"range", "all"}}))}};
}

// The app started on `temp` behind `app`, after the page's scan and "Index Sessions".
void start_scanned_and_indexed(DispatchHarness& app, Runtime& runtime, const TempHome& temp, EventLog& events) {
  auto state = boot(runtime, temp, events.emitter());
  ASSERT_TRUE(state) << state.error().debug();
  app.dispatcher().manage(std::move(*state));
  ASSERT_TRUE(ok(app.call("scan_projects", {{"onEvent", {{"__veskChannel", 1u}}}})).is_object());
  ASSERT_TRUE(ok(app.call("index_sessions", {{"onEvent", {{"__veskChannel", 2u}}}})).is_object());
}

std::string first_project_id(DispatchHarness& app) {
  const json portfolio = ok(app.call("get_portfolio"));
  EXPECT_EQ(portfolio["projects"].size(), 1u) << portfolio;
  return portfolio["projects"].empty() ? "" : portfolio["projects"][0]["id"].get<std::string>();
}

TEST(VanishedSession, ALogEmptiedWhileTheWatcherRunsLeavesNoTraceInTheViews) {
  // First in, last out: the runtime's threads (the watcher's tasks among them) stop before the logs go.
  EventLog events;
  EventLog fresh_events;
  Runtime runtime{2, 4};
  TempHome temp;
  const fs::path root = temp.home / "Documents/app";
  vesk::testing::make_tree(root / ".planning", {{"STATE.md", "# State\n\n## Current Position\n\nPhase: 1 of 2\n"}});
  const std::string today = vesk::testing::rfc3339_utc(vesk::testing::a_moment_of_the_day_ms(now_unix_millis()));
  const std::string line =
      R"({"type":"user","sessionId":"s1","cwd":")" + root.string() + R"(","timestamp":")" + today + R"("})" + "\n";
  const fs::path log = temp.home / ".claude/projects/-app/s1.jsonl";
  vesk::testing::write_file(log, line + line);

  DispatchHarness live{runtime};
  ASSERT_NO_FATAL_FAILURE(start_scanned_and_indexed(live, runtime, temp, events));
  const std::string project = first_project_id(live);
  const json before = views(live, project);
  ASSERT_EQ(before["sessions"]["total"], 1) << before["sessions"];
  ASSERT_EQ(before["heatmap"].back()["sessionCount"], 1) << before["heatmap"];

  // Emptied through its own inode, as an editor or `: > s1.jsonl` does.
  std::ofstream(log, std::ios::trunc).close();
  ASSERT_TRUE(events.wait_for_prefix(R"(session:new {"id":"claude:s1","projectId":")" + project + "\"}"));
  ASSERT_TRUE(events.wait_for_prefix("daily_activity_updated"));

  // A fresh cache of the same home (another data folder) that scans and indexes once, after the log was emptied.
  TempHome fresh;
  fresh.home = temp.home;
  DispatchHarness other{runtime};
  ASSERT_NO_FATAL_FAILURE(start_scanned_and_indexed(other, runtime, fresh, fresh_events));
  ASSERT_EQ(first_project_id(other), project);

  // Both read within one day (an empty heatmap ends on today's date): read again if the day turned meanwhile.
  json after;
  json fresh_views;
  for (int read = 0; read < 2; ++read) {
    const std::int64_t before_read = now_unix_millis();
    after = views(live, project);
    fresh_views = views(other, project);
    if (vesk::testing::same_day(before_read, now_unix_millis())) break;
  }
  EXPECT_EQ(after, fresh_views);
  EXPECT_EQ(after["sessions"]["total"], 0) << after["sessions"];
}

}  // namespace
}  // namespace vesk::dispatch
