/*
 * Runs the global session list against a small database and checks which sessions come back, in
 * what order and on which page. Most tests share a fixture of five sessions whose gaps (no
 * project, no start, no duration, no tokens) decide the edge cases, and go through its two
 * helpers: one returns the whole result, the other just the ids. One test changes the database
 * from a second connection in the middle of a list call, to show that total and rows belong
 * together. The last tests need no database: they read the filters from JSON and pin the refusal
 * messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "queries/filters.h"
#include "queries/global_filter_clause.h"
#include "queries/global_sessions.h"
#include "queries/query_fixture.h"

namespace vesk::queries::global {
namespace {

using testing::QueryDb;

constexpr std::int64_t kT = 1'717'977'600'000;  // 2024-06-10T00:00:00Z
constexpr std::int64_t kHour = 3'600'000;

// Five sessions: two of alpha, one of beta, two without a project (one without a start time).
class GlobalSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    db.add_project({.id = "alpha", .name = "Alpha"});
    db.add_project({.id = "beta", .name = "Beta"});
    // The token total is 100 + 50 + 10 + 5 = 165, the figure the token filters and the token sort
    // below rely on.
    db.add_session({.id = "claude:s1",
                    .project_id = "alpha",
                    .started_at = kT + kHour,
                    .ended_at = kT + kHour + 60'000,
                    .duration_ms = 60'000,
                    .message_count = 4,
                    .tokens_in = 100,
                    .tokens_out = 50,
                    .cache_read_tokens = 10,
                    .cache_creation_tokens = 5,
                    .model = "opus"});
    // No cache tokens are given, so this session's total is 10 + 5 = 15.
    db.add_session({.id = "codex:s2",
                    .source = "codex",
                    .project_id = "beta",
                    .started_at = kT + 2 * kHour,
                    .duration_ms = 120'000,
                    .message_count = 2,
                    .tokens_in = 10,
                    .tokens_out = 5});
    // Has a start but no project, duration or token counts, so it shows how each filter and sort
    // treats a missing value.
    db.add_session({.id = "claude:s3", .started_at = kT + 3 * kHour});
    // Without a start it falls outside any start bound and comes last in the newest-first order.
    db.add_session({.id = "codex:s4", .source = "codex"});
    // Starts a day before kT, so the order by start differs from the order by id. It has the most
    // tokens but the shortest duration, which keeps those two sorts apart.
    db.add_session({.id = "claude:s5",
                    .project_id = "alpha",
                    .started_at = kT - 24 * kHour,
                    .duration_ms = 30'000,
                    .tokens_in = 1000,
                    .tokens_out = 0});
  }

  // Hands back the result unchecked, so that tests can also look at refusals.
  Result<GlobalSessionPage> list(const GlobalSessionFilters& f, std::optional<std::string> sort = std::nullopt,
                                 std::optional<std::string> direction = std::nullopt,
                                 std::optional<std::int64_t> page = std::nullopt,
                                 std::optional<std::int64_t> page_size = std::nullopt) {
    return list_global_sessions_page(db.db(), f, sort, direction, page, page_size);
  }

  // Reads just the first page at the default size of 100, which is enough for the few sessions
  // these tests add.
  std::vector<std::string> ids(const GlobalSessionFilters& f, std::optional<std::string> sort = std::nullopt,
                               std::optional<std::string> direction = std::nullopt) {
    auto page = list(f, std::move(sort), std::move(direction));
    // A function that returns a value cannot use ASSERT, so a failed call is recorded here and the
    // check below keeps page from being read. The caller then compares against an empty list.
    EXPECT_TRUE(page) << page.error().debug();
    std::vector<std::string> out;
    if (page)
      for (const auto& row : page->rows) out.push_back(row.id);
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so the rows a test adds, deletes or
  // alters do not reach the next one.
  QueryDb db;
};

using Ids = std::vector<std::string>;

TEST_F(GlobalSessions, EmptyFiltersListEverySessionNewestFirst) {
  auto page = list({});
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->total, 5);
  // Page 1 and size 100 are the defaults when the caller gives neither.
  EXPECT_EQ(page->page, 1);
  EXPECT_EQ(page->page_size, 100);
  EXPECT_EQ(ids({}), (Ids{"claude:s3", "codex:s2", "claude:s1", "claude:s5", "codex:s4"}));
  // The row of an attributed session carries its project's name; the token total counts the cache tokens.
  const auto& s1 = page->rows[2];
  // Index 2 is claude:s1, third in the order just checked.
  EXPECT_EQ(s1.project_name, "Alpha");
  EXPECT_EQ(s1.token_total, 165);
  EXPECT_EQ(s1.tokens_in, 100);
  EXPECT_EQ(page->rows[0].project_id, std::nullopt);
  EXPECT_EQ(page->rows[0].project_name, std::nullopt);
  EXPECT_EQ(page->rows[0].tokens_in, 0);
}

TEST_F(GlobalSessions, EachFilterAlone) {
  struct Case {
    const char* what;
    GlobalSessionFilters filters;
    Ids expected;
  };
  // The start range is half open, so equal bounds match nothing, while both duration bounds are
  // inclusive: 60'000 finds claude:s1 from either side. A session without a start or duration
  // fails any bound on it, but missing tokens count as 0 and so pass a maximum of 0.
  const Case cases[] = {
      {"source", {.source = "codex"}, {"codex:s2", "codex:s4"}},
      {"project", {.project_id = "alpha"}, {"claude:s1", "claude:s5"}},
      {"started after (inclusive)", {.started_after = kT + kHour}, {"claude:s3", "codex:s2", "claude:s1"}},
      {"started before (exclusive)", {.started_before = kT + 2 * kHour}, {"claude:s1", "claude:s5"}},
      {"after == before", {.started_after = kT + kHour, .started_before = kT + kHour}, {}},
      {"duration min", {.duration_min_ms = 60'000}, {"codex:s2", "claude:s1"}},
      {"duration max", {.duration_max_ms = 60'000}, {"claude:s1", "claude:s5"}},
      {"tokens min", {.tokens_min = 165}, {"claude:s1", "claude:s5"}},
      {"tokens max 0 takes sessions without tokens", {.tokens_max = 0}, {"claude:s3", "codex:s4"}},
      {"unmatched only", {.unmatched_only = true}, {"claude:s3", "codex:s4"}},
      {"unmatched false is absent",
       {.unmatched_only = false},
       {"claude:s3", "codex:s2", "claude:s1", "claude:s5", "codex:s4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.filters), c.expected) << c.what;
}

TEST_F(GlobalSessions, FiltersTogether) {
  // claude:s5 has the right source but starts 24 hours before kT, so it drops out.
  EXPECT_EQ(ids({.source = "claude", .started_after = kT}), (Ids{"claude:s3", "claude:s1"}));
  // claude:s1 has the project but fails both bounds, with 60'000 ms and 165 tokens.
  EXPECT_EQ(ids({.project_id = "alpha", .duration_max_ms = 45'000, .tokens_min = 500}), (Ids{"claude:s5"}));
  // No session can have a project and be unmatched at once. The two filters are still accepted
  // together and give an empty page, not an error.
  auto none = list({.project_id = "alpha", .unmatched_only = true});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0);
  EXPECT_TRUE(none->rows.empty());
}

TEST_F(GlobalSessions, SortKeysAndDirections) {
  // The missing start sorts below every real one, so codex:s4 comes first here and last in the
  // default order.
  EXPECT_EQ(ids({}, "startedAt", "asc"), (Ids{"codex:s4", "claude:s5", "claude:s1", "codex:s2", "claude:s3"}));
  // The totals in this order are 0, 0, 15, 165 and 1000.
  EXPECT_EQ(ids({}, "tokenTotal", "asc"), (Ids{"claude:s3", "codex:s4", "codex:s2", "claude:s1", "claude:s5"}));
  // Equal sort values come by ascending id in both directions.
  EXPECT_EQ(ids({}, "tokenTotal", "desc"), (Ids{"claude:s5", "claude:s1", "codex:s2", "claude:s3", "codex:s4"}));
  EXPECT_EQ(ids({}, "source", "asc"), (Ids{"claude:s1", "claude:s3", "claude:s5", "codex:s2", "codex:s4"}));
  EXPECT_EQ(ids({}, "messageCount", "desc"), (Ids{"claude:s1", "codex:s2", "claude:s3", "claude:s5", "codex:s4"}));
  // The two sessions without a duration come after all the others, then by id between themselves.
  EXPECT_EQ(ids({}, "durationMs", "desc"), (Ids{"codex:s2", "claude:s1", "claude:s5", "claude:s3", "codex:s4"}));
  EXPECT_EQ(ids({}, "tokensIn", "desc"), (Ids{"claude:s5", "claude:s1", "codex:s2", "claude:s3", "codex:s4"}));
  // The 0 set on claude:s5 ties with the missing counts of claude:s3 and codex:s4, and the id
  // decides. If a missing count sorted as null, claude:s5 would come before claude:s3.
  EXPECT_EQ(ids({}, "tokensOut", "desc"), (Ids{"claude:s1", "codex:s2", "claude:s3", "claude:s5", "codex:s4"}));
}

TEST_F(GlobalSessions, PagingIsClampedAndEchoed) {
  struct Case {
    std::optional<std::int64_t> page, size;
    std::int64_t used_page, used_size;
    Ids expected;
  };
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // The size is held between 1 and 200 and the page is raised to at least 1, but a page past the
  // end is kept as asked: page 9 of size 2 would start after 16 rows, so it is empty and still
  // reported as 9.
  const Case cases[] = {
      {2, 2, 2, 2, {"claude:s1", "claude:s5"}},
      {0, 2, 1, 2, {"claude:s3", "codex:s2"}},
      {-3, 2, 1, 2, {"claude:s3", "codex:s2"}},
      {1, 0, 1, 1, {"claude:s3"}},
      {1, -5, 1, 1, {"claude:s3"}},
      {1, 500, 1, 200, {"claude:s3", "codex:s2", "claude:s1", "claude:s5", "codex:s4"}},
      {9, 2, 9, 2, {}},
      {huge, 200, huge, 200, {}},  // the offset overflows: an empty page
  };
  for (const auto& c : cases) {
    auto page = list({}, std::nullopt, std::nullopt, c.page, c.size);
    ASSERT_TRUE(page) << page.error().debug();
    Ids got;
    for (const auto& row : page->rows) got.push_back(row.id);
    EXPECT_EQ(got, c.expected) << c.page.value_or(0) << "/" << c.size.value_or(0);
    EXPECT_EQ(page->page, c.used_page);
    EXPECT_EQ(page->page_size, c.used_size);
    // The total counts all matching sessions, even when the page itself is empty.
    EXPECT_EQ(page->total, 5);
  }
}

// Another connection (the indexer) commits a change between the list's total and its rows: here it deletes two
// sessions just as the rows statement starts (SQLite's statement trace calls back before the statement reads). The
// last page of the pager the total gives must still hold its row: total and rows are read from one state.
TEST_F(GlobalSessions, ACommitBetweenTotalAndRowsLeavesTheLastPageFull) {
  // State shared with the trace callback through a plain pointer. The callback has to convert to a
  // C function pointer, so it cannot capture, and it leaves its error text here for the test to
  // check afterwards.
  struct Seam {
    std::filesystem::path cache;
    bool done = false;
    std::string error;
  } seam{db.cache_path(), false, {}};
  // With this mask SQLite calls back as a statement starts to run and passes the prepared
  // statement as the third argument.
  sqlite3_trace_v2(
      db.db().raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* arg, void* stmt, void*) -> int {
        auto* s = static_cast<Seam*>(arg);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Picks the rows statement by its opening words. If the wording of that SELECT changes,
        // the delete no longer happens and the check on seam.done fails, so the test cannot pass
        // without its commit.
        if (s->done || sql == nullptr || std::string_view(sql).rfind("SELECT s.id, s.source", 0) != 0) return 0;
        // Set before the work, so the delete is tried once even if opening the connection fails.
        s->done = true;
        // A connection of its own commits independently of the list call and does not trigger this
        // trace.
        auto other = store::Connection::open(s->cache);
        auto deleted = other ? other->exec("DELETE FROM sessions WHERE id IN ('claude:s1', 'codex:s2')")
                             : Result<void>(fail(other.error()));
        if (!deleted) s->error = deleted.error().debug();
        return 0;
      },
      &seam);
  // Page 3 of size 2 skips four of the five sessions and leaves one. Rows read after the delete
  // would number three, so the same offset would find nothing.
  auto page = list({}, std::nullopt, std::nullopt, 3, 2);
  // Takes the callback off while seam still exists, since the fixture's connection outlives this
  // local variable.
  sqlite3_trace_v2(db.db().raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(seam.done) << "the rows statement did not run";
  ASSERT_EQ(seam.error, "");
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->total, 5);
  Ids got;
  for (const auto& row : page->rows) got.push_back(row.id);
  EXPECT_EQ(got, (Ids{"codex:s4"})) << "the last of the 3 pages of 5 sessions";
  // A new call reads the new state. Without this check, a delete that had no effect would also
  // give the results above.
  EXPECT_EQ(list({})->total, 3) << "the delete did commit";
}

TEST_F(GlobalSessions, RejectedArgumentsHaveFixedMessages) {
  struct Case {
    GlobalSessionFilters filters;
    std::optional<std::string> sort, direction;
    const char* message;
  };
  // An empty source or direction is refused, not taken as absent, and names are case-sensitive.
  // The sort takes the outward name "startedAt", not the column name "started_at".
  const Case cases[] = {
      {{.source = "Claude"}, std::nullopt, std::nullopt, "invalid session source"},
      {{.source = ""}, std::nullopt, std::nullopt, "invalid session source"},
      {{}, "started_at", std::nullopt, "invalid session sort"},
      {{}, "StartedAt", "DESC", "invalid session sort"},  // the sort is checked first
      {{}, std::nullopt, "DESC", "invalid session sort direction"},
      {{}, "startedAt", "", "invalid session sort direction"},
  };
  for (const auto& c : cases) {
    auto page = list(c.filters, c.sort, c.direction);
    ASSERT_FALSE(page) << c.message;
    EXPECT_EQ(page.error(), AppError::store(c.message));
    // A bad source is the caller's input: its code says so (the page sees only the kind and the text).
    if (c.filters.source) {
      EXPECT_EQ(page.error().code(), AppError::Code::InvalidArgument) << c.message;
    }
  }
}

TEST_F(GlobalSessions, ProjectNameIsNullWhenTheProjectRowIsGone) {
  // With enforcement on, SQLite would refuse a session whose project does not exist.
  db.exec("PRAGMA foreign_keys = OFF");
  db.add_session({.id = "claude:orphan", .project_id = "gone", .started_at = kT + 9 * kHour});
  auto page = list({.project_id = "gone"});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 1u);
  // The session is still listed and keeps its project id, which sets it apart from an unmatched
  // session, where both fields are null.
  EXPECT_EQ(page->rows[0].project_id, "gone");
  EXPECT_EQ(page->rows[0].project_name, std::nullopt);
}

TEST_F(GlobalSessions, WorksWithoutTheCacheTokenColumns) {
  // A sessions table from before the cache-token columns: the fallback token total keeps every list statement
  // valid. (The stored total, the indexes holding it and the triggers keeping the session totals and the change count
  // go first; SQLite keeps a column they use.)
  db.exec(
      "DROP TRIGGER sessions_totals_insert; DROP TRIGGER sessions_totals_delete; DROP TRIGGER sessions_totals_update; "
      "DROP TRIGGER sessions_changes_update; "
      "DROP INDEX idx_sessions_started_cover; DROP INDEX idx_sessions_project_cover; "
      "DROP INDEX idx_sessions_token_total; DROP INDEX idx_sessions_project_token_total; "
      "DROP INDEX idx_sessions_unmatched_started; ALTER TABLE sessions DROP COLUMN token_total; "
      "CREATE INDEX idx_sessions_unmatched_started ON sessions(started_at) WHERE project_id IS NULL");
  // Dropping one of the two cache columns is enough for the check below to report them as absent.
  db.exec("ALTER TABLE sessions DROP COLUMN cache_read_tokens");
  auto has = sessions_has_cache_token_columns(db.db());
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
  // Input and output alone give claude:s1 100 + 50 = 150, which just meets the inclusive bound.
  // codex:s2 with 15 does not.
  EXPECT_EQ(ids({.tokens_min = 150}, "tokenTotal", "desc"), (Ids{"claude:s5", "claude:s1"}));
}

// ---- the `filters` argument ----------------------------------------------------------------------------------

TEST(GlobalFilterReading, ObjectAndArrayForms) {
  // An unknown key such as "page_size" is skipped whatever its type, a start may be negative, and
  // tokensMax takes the largest 64-bit value.
  auto object = read_global_session_filters(nlohmann::json::parse(
      R"({"source":"codex","projectId":"p","startedAfter":-5,"startedBefore":9,"durationMinMs":1,)"
      R"("durationMaxMs":2,"tokensMin":3,"tokensMax":9223372036854775807,"unmatchedOnly":true,"page_size":"x"})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(*object, (GlobalSessionFilters{.source = "codex",
                                           .project_id = "p",
                                           .started_after = -5,
                                           .started_before = 9,
                                           .duration_min_ms = 1,
                                           .duration_max_ms = 2,
                                           .tokens_min = 3,
                                           .tokens_max = std::numeric_limits<std::int64_t>::max(),
                                           .unmatched_only = true}));
  // A null field reads the same as one that is not there.
  auto nulls = read_global_session_filters(nlohmann::json::parse(R"({"source":null,"unmatchedOnly":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, GlobalSessionFilters{});
  // In the array form the position names the field, and unmatchedOnly is the ninth.
  auto array = read_global_session_filters(nlohmann::json::parse(R"([null,null,null,null,null,null,null,null,true])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, GlobalSessionFilters{.unmatched_only = true});
}

TEST(GlobalFilterReading, RefusedValuesCarryTheReaderMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The number's form counts, not just its value: 1e3 is whole but written as floating point, so
  // it is refused and shown as 1000.0. 9223372036854775808 is one above the largest i64, so it is
  // a bad value and not a bad type. Arrays that are too short and too long have different
  // messages, and null is refused for the whole argument although single fields accept it.
  const Case cases[] = {
      {R"({"startedAfter":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"startedAfter":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"tokensMin":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"tokensMax":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"unmatchedOnly":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"source":5})", "invalid type: integer `5`, expected a string"},
      // Keys are read in ascending byte order: durationMaxMs comes before source.
      {R"({"source":5,"durationMaxMs":"x"})", "invalid type: string \"x\", expected i64"},
      {R"([null,null,null,null,null,null,null,null])",
       "invalid length 8, expected struct GlobalSessionFilters with 9 elements"},
      {R"([null,null,null,null,null,null,null,null,null,null])", "invalid length 10, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct GlobalSessionFilters"},
      {R"("x")", "invalid type: string \"x\", expected struct GlobalSessionFilters"},
  };
  for (const auto& c : cases) {
    auto read = read_global_session_filters(nlohmann::json::parse(c.json));
    // Stops at the first input that is wrongly accepted, because there would be no error to
    // compare.
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace vesk::queries::global
