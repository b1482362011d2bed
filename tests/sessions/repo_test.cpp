/*
 * Checks how session rows, the resume point of each log file and that file's totals are stored,
 * replaced and deleted together in SQLite. Each test starts from a new cache with two projects and
 * fills it mostly through one write helper, which reads the stored resume point first and sends
 * its stamp along with the new rows. The tests then delete, purge or re-attribute and read the
 * outcome back as rows, states and counts. Two rules run through them: totals live and die with
 * their resume point, and one file's failure must leave the others alone.
 */
#include "sessions/repo.h"

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"

namespace vesk::sessions::repo {
namespace {

using namespace vesk::sessions::testing;

// Builds the smallest useful session. The attribution method follows from the project: "cwd" when
// there is one, "unmatched" for nullopt. The default project "p" is one the fixture stores.
SessionRecord row(std::string id, std::string path, store::SessionSource source = store::SessionSource::Claude,
                  std::optional<std::string> project = "p") {
  SessionRecord s;
  s.id = std::move(id);
  s.source = source;
  s.source_path = std::move(path);
  s.project_id = std::move(project);
  s.attribution_method = s.project_id ? "cwd" : "unmatched";
  s.message_count = 1;
  return s;
}

// Describes a file read to its end: size and offset are equal, so offset 20 corresponds to the
// stamp {20, 20}.
SessionIndexState state_of(std::string path, std::int64_t offset,
                           store::SessionSource source = store::SessionSource::Claude) {
  SessionIndexState st;
  st.source_path = std::move(path);
  st.source = source;
  st.file_size = offset;
  st.last_parsed_byte_offset = offset;
  return st;
}

class SessionStore : public ::testing::Test {
 protected:
  // The projects must exist before any row names them; the batch test shows that a row with an
  // unknown project fails to be written.
  SessionStore() {
    fx.add_project("p", "/w/p");
    fx.add_project("q", "/w/q");
  }
  template <class F>
  auto db(F&& f) {
    // A failed call throws here and ends the test, so callers get the plain value.
    return value_or_throw(fx.pool().with_connection(std::forward<F>(f)));
  }
  // Writes the file's rows and state, with its totals (the file's session, or an empty one).
  void write(std::vector<SessionRecord> sessions, SessionIndexState state) {
    // Read before state is moved from below. A second write to the same path has to carry the
    // stamp of what the first one stored.
    auto started = db([&](store::Connection& c) { return get_index_state(c, state.source_path); });
    FileWrite w{std::move(sessions), std::move(state), std::nullopt};
    if (started) w.started_from = stamp_of(*started);
    // Uses w's members because the parameters have been moved from. With no sessions, the totals
    // get a placeholder session without a project.
    w.totals = w.sessions.empty() ? row("claude:t", w.state.source_path, w.state.source, std::nullopt) : w.sessions[0];
    EXPECT_EQ(db([&](store::Connection& c) { return replace_file_sessions(c, w, 7); }), WriteStatus::Written);
  }
  // Totals exist exactly for the stored resume points: deleting a point deletes its totals.
  void expect_totals_follow_states() {
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"),
              fx.count("SELECT COUNT(*) FROM session_index_state"));
    // Equal counts alone could hide totals that belong to another path or an older offset, so the
    // join also demands the same path and offset.
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals JOIN session_index_state USING (source_path) "
                       "WHERE byte_offset = last_parsed_byte_offset"),
              fx.count("SELECT COUNT(*) FROM session_index_state"));
  }
  IndexFixture fx;
};

TEST_F(SessionStore, WritingAFileReplacesItsRowsAndStoresItsState) {
  // An unknown path gives an empty optional and no error, since db would throw on an error.
  EXPECT_EQ(db([](store::Connection& c) { return get_index_state(c, "/never"); }), std::nullopt);
  write({row("claude:a", "/l/a.jsonl")}, state_of("/l/a.jsonl", 10));
  // A write with no sessions still removes the file's old row and moves its resume point from 10
  // to 20.
  write({}, state_of("/l/a.jsonl", 20));
  EXPECT_TRUE(fx.sessions().empty());
  EXPECT_EQ(fx.state("/l/a.jsonl")->last_parsed_byte_offset, 20);
  // The totals are those of the last write, for its offset only; a write without totals drops them.
  EXPECT_EQ(db([](store::Connection& c) { return get_index_totals(c, "/l/a.jsonl", 10); }), std::nullopt);
  auto totals = db([](store::Connection& c) { return get_index_totals(c, "/l/a.jsonl", 20); });
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->id, "claude:t");
  EXPECT_EQ(totals->project_id, std::nullopt);
  // Its totals are left unset. The stamp {20, 20} names the state the previous write stored, so
  // the write is accepted.
  FileWrite bare{{}, state_of("/l/a.jsonl", 30), StateStamp{20, 20}};
  EXPECT_EQ(db([&](store::Connection& c) { return replace_file_sessions(c, bare, 7); }), WriteStatus::Written);
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"), 0);
}

TEST_F(SessionStore, AnIdOfAnotherFileMovesToThisFile) {
  write({row("claude:a", "/l/a.jsonl")}, state_of("/l/a.jsonl", 10));
  write({row("claude:a", "/l/b.jsonl")}, state_of("/l/b.jsonl", 10));
  auto rows = fx.sessions();
  // Both files gave the same session id. One row under the second path means the id moved, without
  // a duplicate or a conflict.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source_path, "/l/b.jsonl");
}

TEST_F(SessionStore, ABatchRollsBackOnlyTheFileThatFailed) {
  // The first write is good, the second names a project that isn't stored, and the third carries a
  // stamp for a file that has no stored state.
  std::vector<FileWrite> writes{{{row("claude:a", "/l/a.jsonl")}, state_of("/l/a.jsonl", 10), std::nullopt},
                                {{row("claude:b", "/l/b.jsonl", store::SessionSource::Claude, "no-such-project")},
                                 state_of("/l/b.jsonl", 10),
                                 std::nullopt},
                                {{row("claude:c", "/l/c.jsonl")}, state_of("/l/c.jsonl", 10), StateStamp{5, 5}}};
  auto results = db([&](store::Connection& c) { return replace_files_sessions(c, writes, 7); });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], WriteStatus::Written);
  // The failure is reported in this file's own slot and not by the whole call, so db doesn't throw
  // and the other results can be read.
  EXPECT_FALSE(results[1]);
  EXPECT_EQ(results[2], WriteStatus::Superseded);
  auto rows = fx.sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "claude:a");
  // The failed file keeps no resume point either, so nothing claims that it was read.
  EXPECT_FALSE(fx.state("/l/b.jsonl"));
}

TEST_F(SessionStore, DeletingAFoldersRows) {
  // A folder's own row, two files below it, and three near misses: a longer name with the same
  // start, a non-ASCII name, and a backslash where the slash would be.
  for (std::string path : {"/r/index", "/r/index/a.jsonl", "/r/index/d/b.jsonl", "/r/indexer.jsonl", "/r/ïndex/c.jsonl",
                           "/r/index\\x.jsonl"})
    write({row("claude:" + path, path)}, state_of(path, 1));
  // With a trailing slash the rows below match through the prefix; the folder's own row only without it.
  EXPECT_EQ(db([](store::Connection& c) { return delete_sessions_under_path(c, "/r/index/"); }), 2);
  EXPECT_EQ(db([](store::Connection& c) { return delete_sessions_under_path(c, "/r/index"); }), 1);
  // The ï is one character but two bytes in UTF-8, so a prefix comparison that mixed up the two
  // lengths would miss this row.
  EXPECT_EQ(db([](store::Connection& c) { return delete_sessions_under_path(c, "/r/ïndex"); }), 1);
  // Left are /r/indexer.jsonl and /r/index\x.jsonl: sharing the first letters isn't enough, and a
  // backslash doesn't separate folders.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions"), 2);
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_state"), 2);
  expect_totals_follow_states();
}

TEST_F(SessionStore, Purges) {
  auto codex = [](std::string id, std::int64_t messages, std::optional<std::int64_t> in) {
    SessionRecord s = row(id, "/c/" + id, store::SessionSource::Codex);
    s.message_count = messages;
    s.tokens_in = in;
    return s;
  };
  write({codex("no-tokens", 3, std::nullopt)}, state_of("/c/no-tokens", 1, store::SessionSource::Codex));
  write({codex("zero", 3, 0)}, state_of("/c/zero", 1, store::SessionSource::Codex));
  write({codex("no-messages", 0, std::nullopt)}, state_of("/c/no-messages", 1, store::SessionSource::Codex));
  write({codex("tokens", 3, 5)}, state_of("/c/tokens", 1, store::SessionSource::Codex));
  write({row("claude:x", "/c/claude")}, state_of("/c/claude", 1));
  // The two are "no-tokens" and "zero": Codex sessions with messages whose input tokens are absent
  // or 0. The one without messages and the Claude session, which has no tokens either, keep their
  // states.
  EXPECT_EQ(db(forget_codex_files_without_tokens), 2);
  EXPECT_FALSE(fx.state("/c/no-tokens"));
  EXPECT_TRUE(fx.state("/c/no-messages"));
  // Only resume points and totals went; all five session rows are still there.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions"), 5);
  expect_totals_follow_states();

  write({row("claude:u", "/u/1", store::SessionSource::Claude, std::nullopt)}, state_of("/u/1", 1));
  write({}, state_of("/u/never-kept", 1));
  EXPECT_EQ(db(count_unmatched_sessions), 1);
  EXPECT_EQ(db(delete_unmatched_sessions), 1);
  EXPECT_EQ(db(delete_orphan_index_states), 2);  // /u/1 lost its row; /u/never-kept never had one
  expect_totals_follow_states();
  // Three of the first five states survived the Codex purge, two were added and both were orphans:
  // 3 + 2 - 2 = 3.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"), 3);
  ASSERT_TRUE(fx.pool().with_connection(clear_session_index));
  expect_totals_follow_states();
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"), 0);
}

TEST_F(SessionStore, ReattributionTakesTheFirstRootThatPasses) {
  auto unmatched = [](std::string id, std::optional<std::string> cwd, store::SessionSource source, std::string path) {
    SessionRecord s = row(std::move(id), std::move(path), source, std::nullopt);
    s.cwd = std::move(cwd);
    return s;
  };
  int n = 0;
  for (auto s : {unmatched("a", "/w/app/src/lib", store::SessionSource::Claude, "/h/a.jsonl"),
                 unmatched("b", "/w/app", store::SessionSource::Claude, "/h/b.jsonl"),
                 unmatched("c", "/w/application", store::SessionSource::Claude, "/h/c.jsonl"),
                 unmatched("d", "/w/app\\sub", store::SessionSource::Claude, "/h/d.jsonl"),
                 unmatched("e", std::nullopt, store::SessionSource::Claude, "/h/.claude/projects/-w-app-/e.jsonl"),
                 unmatched("f", std::nullopt, store::SessionSource::Codex, "/h/-w-app/f.jsonl"),
                 unmatched("g", "/w/none", store::SessionSource::Claude, "/h/-w-app-src/g.jsonl")})
    write({s}, state_of("/h/" + std::to_string(n++), 1));
  // The projects are added only after the sessions were written without one. The trailing slash on
  // the first root must make no difference to the matches.
  fx.add_project("app", "/w/app/");
  fx.add_project("src", "/w/app/src");
  // The order matters: session a lies below both roots and goes to "app" because it comes first,
  // although "src" is the closer folder.
  const std::vector<ProjectRoot> roots{{"app", "/w/app/"}, {"src", "/w/app/src"}};
  EXPECT_EQ(db([&](store::Connection& c) { return reattribute_unmatched_sessions(c, roots, 99); }), 4);  // a, b, e, g
  std::map<std::string, std::pair<std::optional<std::string>, std::string>> got;
  for (const auto& s : fx.sessions()) got[s.id] = {s.project_id, s.attribution_method};
  EXPECT_EQ(got["a"], std::pair(std::optional<std::string>("app"), std::string("cwd")));
  EXPECT_EQ(got["b"].first, "app");
  // /w/application only begins like /w/app, and in d a backslash follows the root, so neither lies
  // below it.
  EXPECT_EQ(got["c"].first, std::nullopt);
  EXPECT_EQ(got["d"].first, std::nullopt);
  // Without a cwd, the Claude project folder decides: /w/app/ with its slashes turned into dashes
  // is -w-app-.
  EXPECT_EQ(got["e"], std::pair(std::optional<std::string>("app"), std::string("claude_path")));
  // A Codex session isn't matched by its path, even though its folder looks like an encoded root.
  EXPECT_EQ(got["f"].first, std::nullopt);
  // Its cwd is under no root, so the folder name decides. -w-app-src also begins with -w-app-, but
  // it goes to the root whose whole name fits.
  EXPECT_EQ(got["g"], std::pair(std::optional<std::string>("src"), std::string("claude_path")));
  // With no roots, the sessions still unmatched (c, d and f) stay as they are.
  EXPECT_EQ(db([&](store::Connection& c) { return reattribute_unmatched_sessions(c, {}, 99); }), 0);
}

// A rebuild re-attributes thousands of sessions at once: same rows as one by one, indexes back and whole.
TEST_F(SessionStore, ReattributingManySessionsKeepsTheIndexes) {
  fx.add_project("app", "/w/app");
  auto exec = [&](std::string sql) {
    // db unwraps a value and exec has none to give, so the lambda returns true on success and
    // passes an error on.
    db([&](store::Connection& c) -> Result<bool> {
      if (auto r = c.exec(sql); !r) return fail(r.error());
      return true;
    });
  };
  // Inserts 6000 sessions without a project. Every fourth lies in /w/other, which makes 1500, and
  // the other 4500 are below /w/app.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO sessions (id, source, source_path, cwd, started_at, created_at, updated_at) "
      "SELECT 'claude:' || i, 'claude', '/s/' || i, CASE WHEN i % 4 = 0 THEN '/w/other' ELSE '/w/app/x' END, i, 1, 1 "
      "FROM n");
  const std::string indexes = "SELECT COUNT(*) FROM sqlite_master WHERE tbl_name = 'sessions' AND type = 'index'";
  const std::int64_t index_count = fx.count(indexes);
  EXPECT_EQ(db([&](store::Connection& c) { return reattribute_unmatched_sessions(c, {{"app", "/w/app"}}, 99); }), 4500);
  // INDEXED BY makes SQLite fail the query if it can't use that index, so this count shows that
  // the index exists and holds all the re-attributed rows.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_project_cover WHERE project_id = 'app'"),
            4500);
  EXPECT_EQ(
      fx.count("SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_unmatched_started WHERE project_id IS NULL"),
      1500);
  EXPECT_EQ(fx.count(indexes), index_count);
  // The rows were inserted with updated_at 1, so 99 shows that the time passed to the call reached
  // each matched row.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions WHERE attribution_method = 'cwd' AND updated_at = 99"), 4500);
}

}  // namespace
}  // namespace vesk::sessions::repo
