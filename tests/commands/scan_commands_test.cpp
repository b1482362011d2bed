// scan_projects and rebuild_cache: the stored-root check before any message, and the rebuild's clear, scan and
// re-attribution of sessions.
#include "commands/scan.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "scan/identity.h"
#include "scan/scan_fixture.h"

namespace vesk::commands::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::RecordingSink;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;

// The smallest roadmap these tests need: one phase, not ticked off, which parses without an error.
// That is why the summaries below count a found project as parsed and not as an error.
constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";

// One project under ~/work, scanned, with the session 'codex:s' attributed to it; gives the project's id.
std::string scanned_project_with_session(ScanEnv& env) {
  // The app directory is both the project's root and the session's cwd below. A rebuild that drops
  // the project row can therefore find the project again from the session's cwd alone.
  const fs::path app = env.home() / "work" / "app";
  make_tree(app / ".planning", {{"ROADMAP.md", kRoadmap}});
  env.set_scan_roots({"~/work"});
  RecordingSink first;
  EXPECT_TRUE(env.run(scan_projects(env.pool(), env.home(), first.sink())));
  // The id is computed from the two paths, not read back from the table, so a test can compare it
  // with what is stored both before and after a rebuild.
  const std::string id = ::vesk::scan::project_identity({app, app / ".planning"}).id;
  // The session goes in after the scan, already attributed, so the caller starts from a complete
  // cache.
  env.exec(
      "INSERT INTO sessions (id, source, source_path, project_id, cwd, created_at, updated_at) VALUES "
      "('codex:s', 'codex', '/logs/s.jsonl', '" +
      id + "', '" + app.string() + "', 0, 0)");
  return id;
}

TEST(ScanCommand, StoredRootOutsideHomeRejectsBeforeAnyMessage) {
  // The second root is the home directory itself. The third is one string with quotes and a comma
  // inside; pasted unescaped between quotes in a JSON array it would read as two roots, ~/ok and
  // /tmp.
  for (const std::string root : {"/etc", "~", "~/ok\",\"/tmp"}) {
    ScanEnv env;
    // The acceptable root comes first, so a scan that checked each root only on reaching it would
    // already have sent messages for ~/ok.
    env.set_scan_roots({"~/ok", root});
    RecordingSink events;
    auto r = env.run(scan_projects(env.pool(), env.home(), events.sink()));
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot) << root;
    EXPECT_TRUE(events.messages().empty()) << root;
  }
}

TEST(ScanCommand, ScansTheStoredRootsInOrder) {
  ScanEnv env;
  // Nothing is created under ~/a. That root is still announced, and it adds nothing to the error
  // count.
  make_tree(env.home() / "b" / "app" / ".planning", {{"ROADMAP.md", kRoadmap}});
  env.set_scan_roots({"~/a", "~/b"});
  RecordingSink events;
  auto r = env.run(scan_projects(env.pool(), env.home(), events.sink()));
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(*r, (ScanSummary{1, 1, 0}));
  EXPECT_EQ(r->to_json(), R"({"discoveredCount":1,"parsedCount":1,"errorCount":0})");
  const auto messages = events.messages();
  // Six messages: started, one rootStarted for each of the two roots, projectFound, projectParsed
  // and finished.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[1], R"({"event":"rootStarted","data":{"root_path":")" + (env.home() / "a").string() + "\"}}");
  EXPECT_EQ(messages[2], R"({"event":"rootStarted","data":{"root_path":")" + (env.home() / "b").string() + "\"}}");
}

TEST(RebuildCache, ClearsScansAndReattributesSessions) {
  ScanEnv env;
  const fs::path app = env.home() / "work" / "app";
  make_tree(app / ".planning", {{"ROADMAP.md", kRoadmap}});
  env.set_scan_roots({"~/work"});
  // A project whose root lies outside the scanned tree, so the scan cannot store it again and only
  // the clear decides whether it is gone.
  env.exec(
      "INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, next_command, "
      "parsed_blob, last_scanned_at, created_at, updated_at) VALUES ('stale-1', 'stale', '/old/stale', "
      "'/old/stale/.planning', 0, '/vesk-next', '{}', 0, 0, 0)");
  env.exec(
      "INSERT INTO scan_log (project_id, root_path, status, errors_json, created_at) VALUES "
      "('stale-1', '/old/stale', 'parseError', '[]', 0)");
  // Both sessions start on the stale project. The first has a cwd of app/src, below the project
  // root, so it must match by containing directory and not by equal path; the second lies under no
  // project and must end without one.
  env.exec(
      "INSERT INTO sessions (id, source, source_path, project_id, cwd, created_at, updated_at) VALUES "
      "('codex:in-app', 'codex', '/logs/a.jsonl', 'stale-1', '" +
      (app / "src").string() +
      "', 0, 0), "
      "('codex:elsewhere', 'codex', '/logs/b.jsonl', 'stale-1', '/somewhere/else', 0, 0)");
  env.exec(
      "INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) VALUES "
      "('2026-01-01', 2, 10, 'stale-1', 0)");

  RecordingSink events;
  auto r = env.run(rebuild_cache(env.pool(), env.home(), events.sink()));
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(*r, (ScanSummary{1, 1, 0}));
  const std::string id = ::vesk::scan::project_identity({app, app / ".planning"}).id;
  EXPECT_EQ(env.column("SELECT id FROM projects"), (std::vector<std::string>{id}));
  // A project that parses leaves no scan log row, so zero means the old parseError row was
  // cleared.
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 0);
  EXPECT_EQ(env.text("SELECT project_id FROM sessions WHERE id = 'codex:in-app'"), id);
  EXPECT_EQ(env.text("SELECT project_id FROM sessions WHERE id = 'codex:elsewhere'"), "NULL");
  // The day keeps its count of 2 and loses only the project reference. COALESCE is needed because
  // joining NULL to the count would give NULL and hide the count.
  EXPECT_EQ(env.text("SELECT COALESCE(top_project_id, 'null') || session_count FROM daily_activity"), "null2");
  // The clear and the re-attribution send no messages of their own; the page sees the same
  // sequence as for a plain scan.
  EXPECT_EQ(events.tags(),
            (std::vector<std::string>{"started", "rootStarted", "projectFound", "projectParsed", "finished"}));
}

TEST(RebuildCache, NothingFoundGivesZeros) {
  ScanEnv env;
  env.set_scan_roots({"~/empty"});
  RecordingSink events;
  auto r = env.run(rebuild_cache(env.pool(), env.home(), events.sink()));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ScanSummary{0, 0, 0}));
  // The finished message spells its keys in snake case, while the summary returned by the command
  // uses camel case.
  EXPECT_EQ(events.messages().back(),
            R"({"event":"finished","data":{"discovered_count":0,"parsed_count":0,"error_count":0}})");
}

// A stored root that no longer passes the check rejects the rebuild before anything is cleared or sent.
TEST(RebuildCache, BadStoredRootLeavesTheCacheAsItWas) {
  ScanEnv env;
  const std::string id = scanned_project_with_session(env);

  // The good root stays in the list ahead of the bad one, so the whole list has to be checked
  // before the clear.
  env.set_scan_roots({"~/work", "/etc"});
  RecordingSink events;
  auto r = env.run(rebuild_cache(env.pool(), env.home(), events.sink()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_TRUE(events.messages().empty());
  EXPECT_EQ(env.column("SELECT id FROM projects"), (std::vector<std::string>{id}));
  EXPECT_EQ(env.text("SELECT project_id FROM sessions WHERE id = 'codex:s'"), id);
}

// A scan that fails after the clear (here the page stops taking messages at `finished`) still gives the
// sessions back to the projects it stored.
TEST(RebuildCache, FailureAfterTheClearStillReattributes) {
  ScanEnv env;
  const std::string id = scanned_project_with_session(env);

  RecordingSink events(4);  // started, rootStarted, projectFound, projectParsed; `finished` fails
  auto r = env.run(rebuild_cache(env.pool(), env.home(), events.sink()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  // The id comes from the paths, so the project stored again after the clear has the id it had
  // before.
  EXPECT_EQ(env.column("SELECT id FROM projects"), (std::vector<std::string>{id}));
  EXPECT_EQ(env.text("SELECT project_id FROM sessions WHERE id = 'codex:s'"), id);
}

TEST(RebuildCache, FailedClearSendsNothing) {
  ScanEnv env;
  env.set_scan_roots({"~/work"});
  // The stored root is valid, so the rebuild gets past the root check and fails in the clear,
  // which needs this table. The Store kind below tells the two failures apart.
  env.exec("DROP TABLE scan_log");
  RecordingSink events;
  auto r = env.run(rebuild_cache(env.pool(), env.home(), events.sink()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Store);
  EXPECT_TRUE(events.messages().empty());
}

}  // namespace
}  // namespace vesk::commands::scan
