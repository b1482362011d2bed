/*
 * Checks how the session filters become SQL: the text of the clause, the bound values beside it
 * and the table or index it reads from. One test goes through the session list to show that a
 * filter value stays data when the statement runs. The others cover the two decisions around the
 * clause: whether the kept totals can answer a set of filters without reading sessions, and
 * whether a source name is accepted.
 */
#include "queries/global_filter_clause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queries/global_sessions.h"
#include "queries/query_fixture.h"

namespace vesk::queries::global {
namespace {

using testing::QueryDb;

TEST(GlobalFilterClause, PiecesAndParametersFollowTheDeclaredOrder) {
  const GlobalSessionFilters all{.source = "codex",
                                 .project_id = "p",
                                 .started_after = 1,
                                 .started_before = 2,
                                 .duration_min_ms = 3,
                                 .duration_max_ms = 4,
                                 .tokens_min = 5,
                                 .tokens_max = 6,
                                 .unmatched_only = true};
  // The token expression "T" comes out in parentheses, so one made of several terms is still
  // compared as a whole.
  const FilterClause c = build_session_filter_clause(all, all.source, true, "T");
  // The constant "1 = 1" lets each filter add its piece with a leading AND, whichever of them
  // comes first.
  EXPECT_EQ(c.where,
            "WHERE 1 = 1 AND s.source = ? AND s.project_id = ? AND s.started_at >= ? AND s.started_at < ? AND "
            "s.duration_ms >= ? AND s.duration_ms <= ? AND (T) >= ? AND (T) <= ? AND s.project_id IS NULL");
  // Nine filters give eight values, because IS NULL has no placeholder. The placeholders are
  // positional, so this order must match the text above.
  EXPECT_EQ(c.params, (std::vector<SqlValue>{std::string("codex"), std::string("p"), std::int64_t{1}, std::int64_t{2},
                                             std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6}}));
  EXPECT_EQ(c.from, "sessions s INDEXED BY idx_sessions_unmatched_started");
  const FilterClause plain = build_session_filter_clause({}, std::nullopt, false, "T");
  EXPECT_EQ(plain.where, "WHERE 1 = 1");
  EXPECT_TRUE(plain.params.empty());
  EXPECT_EQ(plain.from, "sessions s");
}

TEST(GlobalFilterClause, FilterTextNeverReachesTheStatement) {
  QueryDb db;
  db.add_session({.id = "claude:a", .started_at = 1});
  // As a bound value this is just an id that no project has. Pasted into the text, its OR would
  // match the one session and the total would be 1.
  const GlobalSessionFilters hostile{.project_id = "x' OR 1 = 1 --"};
  auto page = list_global_sessions_page(db.db(), hostile, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 0);
}

// The session totals are keyed by source and count unmatched sessions: every other filter needs the sessions.
TEST(GlobalFilterClause, OnlySourceAndUnmatchedOnlyAreAnsweredByTheTotals) {
  struct Case {
    const char* label;
    GlobalSessionFilters filters;
    bool answered;
  };
  // A bound of 0 still counts as set: what matters is whether the filter is present, not its
  // value. For unmatched_only, false is the same as absent.
  const Case cases[] = {
      {"none", {}, true},
      {"source and unmatched only", {.source = "codex", .unmatched_only = true}, true},
      {"unmatched only false", {.unmatched_only = false}, true},
      {"project", {.project_id = "p"}, false},
      {"started after", {.started_after = 0}, false},
      {"started before", {.started_before = 0}, false},
      {"duration min", {.duration_min_ms = 0}, false},
      {"duration max", {.duration_max_ms = 0}, false},
      {"tokens min", {.tokens_min = 0}, false},
      {"tokens max", {.tokens_max = 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(totals_answer(c.filters), c.answered) << c.label;
}

TEST(GlobalFilterClause, ACheckedSourceIsOneOfTheTwoNames) {
  EXPECT_EQ(checked_source({.source = "claude"}).value(), "claude");
  EXPECT_EQ(checked_source({}).value(), std::nullopt);
  // The trailing space is enough for a refusal, as names are compared exactly and not trimmed.
  auto bad = checked_source({.source = "claude "});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AppError::store("invalid session source"));
  EXPECT_EQ(bad.error().code(), AppError::Code::InvalidArgument);
}

}  // namespace
}  // namespace vesk::queries::global
