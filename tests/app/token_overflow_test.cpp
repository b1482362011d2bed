// One absurd token count in a log (input_tokens at the signed 64-bit maximum) must not break any read: the stored
// count is clamped, so the per-session, per-day and all-time sums the heatmap, the charts and the lists form stay
// integers. Driven through the dispatcher from index to every read.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/clock.h"
#include "sessions/repo.h"
#include "support/today.h"

namespace vesk::dispatch {
namespace {

using app::testing_support::boot;
using app::testing_support::DispatchHarness;
using app::testing_support::TempHome;

nlohmann::json parse(const std::string& envelope) {
  return nlohmann::json::parse(envelope);
}

std::string assistant_line(const std::string& time, const std::string& cwd, const std::string& session) {
  return R"({"type":"assistant","sessionId":")" + session + R"(","cwd":")" + cwd + R"(","timestamp":")" + time +
         R"(","requestId":"r1","message":{"id":"m1","model":"claude-x","usage":{"input_tokens":)" +
         std::to_string(std::numeric_limits<std::int64_t>::max()) + R"(,"output_tokens":5}}})" + "\n";
}

TEST(TokenOverflow, AHugeCountIsClampedAndEveryReadStillAnswers) {
  Runtime runtime{2, 4};
  TempHome temp;
  const auto project = temp.home / "Documents" / "app";
  vesk::testing::make_tree(project / ".planning", {{"ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Setup** - x\n"}});
  // A moment of today, whatever the hour: the portfolio's "today" and the seven days of the heatmap must hold it.
  const std::int64_t written_at = now_unix_millis();
  const std::string time = vesk::testing::rfc3339_utc(vesk::testing::a_moment_of_the_day_ms(written_at));
  // Two sessions of one day, both at the maximum: their day's sum is what overflowed first.
  for (const std::string session : {"s1", "s2"}) {
    vesk::testing::write_file(temp.home / ".claude" / "projects" / "-app" / (session + ".jsonl"),
                              assistant_line(time, project.string(), session));
  }
  auto state = boot(runtime, temp);
  ASSERT_TRUE(state) << state.error().debug();
  DispatchHarness harness{runtime};
  harness.dispatcher().manage(std::move(*state));

  const nlohmann::json channel{{"onEvent", {{"__veskChannel", 1u}}}};
  ASSERT_TRUE(parse(harness.call("scan_projects", channel)).contains("ok"));
  auto indexed = parse(harness.call("index_sessions", channel));
  ASSERT_TRUE(indexed.contains("ok")) << indexed;
  auto rebuilt = parse(harness.call("rebuild_cache", channel));
  ASSERT_TRUE(rebuilt.contains("ok")) << rebuilt;

  constexpr std::int64_t kCap = sessions::repo::kMaxStoredTokens;
  const std::int64_t session_total = kCap + 5;

  auto portfolio = parse(harness.call("get_portfolio"));
  const bool still_today = vesk::testing::same_day(written_at, now_unix_millis());
  ASSERT_TRUE(portfolio.contains("ok")) << portfolio;
  ASSERT_EQ(portfolio["ok"]["projects"].size(), 1u) << portfolio;
  const std::string project_id = portfolio["ok"]["projects"][0]["id"];
  const auto tokens_today = portfolio["ok"]["stats"]["tokensToday"].get<std::int64_t>();
  if (still_today) {
    EXPECT_EQ(tokens_today, 2 * session_total) << portfolio;
  } else {  // the day turned during the test: the portfolio's "today" may be the next day
    EXPECT_TRUE(tokens_today == 0 || tokens_today == 2 * session_total) << portfolio;
  }

  auto heatmap = parse(harness.call("get_portfolio_heatmap", {{"days", 7}}));
  ASSERT_TRUE(heatmap.contains("ok")) << heatmap;
  std::int64_t heat_tokens = 0;
  for (const auto& day : heatmap["ok"]) heat_tokens += day["tokenTotal"].get<std::int64_t>();
  EXPECT_EQ(heat_tokens, 2 * session_total) << heatmap;

  auto global = parse(harness.call("list_global_sessions", {{"filters", nlohmann::json::object()}}));
  ASSERT_TRUE(global.contains("ok")) << global;
  auto project_list = parse(harness.call("list_project_sessions", {{"projectId", project_id}}));
  ASSERT_TRUE(project_list.contains("ok")) << project_list;
  for (const auto* page : {&global, &project_list}) {
    const auto& rows = (*page)["ok"]["rows"];
    ASSERT_EQ(rows.size(), 2u) << *page;
    for (const auto& row : rows) {
      EXPECT_EQ(row["tokensIn"], kCap) << row;
      EXPECT_EQ(row["tokensOut"], 5) << row;
    }
  }

  auto charts = parse(harness.call("get_global_chart_data", {{"filters", nlohmann::json::object()}}));
  ASSERT_TRUE(charts.contains("ok")) << charts;
  auto project_charts = parse(harness.call("get_project_chart_data", {{"projectId", project_id}}));
  ASSERT_TRUE(project_charts.contains("ok")) << project_charts;
  // Every token figure of both chart answers is an integer no larger than the two sessions together.
  std::function<void(const nlohmann::json&)> check = [&](const nlohmann::json& v) {
    if (!v.is_structured()) return;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (v.is_object() && (it.key() == "tokens" || it.key() == "tokenTotal")) {
        EXPECT_TRUE(it->is_number_integer()) << *it;
        if (it->is_number_integer()) {
          EXPECT_LE(it->get<std::int64_t>(), 2 * session_total);
        }
      }
      check(*it);
    }
  };
  EXPECT_FALSE(charts["ok"]["tokensPerDayByProject"].empty()) << charts;
  EXPECT_FALSE(project_charts["ok"]["tokensPerDay"].empty()) << project_charts;
  check(charts["ok"]);
  check(project_charts["ok"]);
}

}  // namespace
}  // namespace vesk::dispatch
