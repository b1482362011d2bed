// The watcher over real planning folders and real agent logs in a temporary home, stored by the real scanner and
// indexer: an edited STATE.md changes the stored position of that project, a log completed while watched ends up
// stored exactly as if indexed whole, and a new project below the scan root is stored by the polling pass.
#include <fstream>

#include <gtest/gtest.h>

#include "scan/discovery.h"
#include "sessions/log_lines.h"
#include "sessions/repo.h"
#include "store/project_repo.h"
#include "support/realdata.h"
#include "watcher/session_pass.h"
#include "watcher/watcher_fixture.h"

namespace vesk::watcher {
namespace {

using namespace testing;

std::string read_all(const fs::path& path) {
  return vesk::testing::read_file(path);
}

std::vector<sessions::SessionRecord> stored_sessions(store::Pool& pool) {
  auto read = pool.with_connection([](store::Connection& db) -> Result<std::vector<sessions::SessionRecord>> {
    auto stmt = VESK_TRY(db.prepare(
        "SELECT id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
        "message_count, tokens_in, tokens_out, model, attribution_method, index_error FROM sessions ORDER BY id"));
    std::vector<sessions::SessionRecord> out;
    while (VESK_TRY(stmt.step())) out.push_back(VESK_TRY(sessions::repo::map_session_row(stmt)));
    return out;
  });
  if (!read) throw std::runtime_error(read.error().debug());
  return *read;
}

void store_demo_project(store::Pool& pool) {
  store::project_repo::ProjectRow row;
  row.id = "demo";
  row.name = "Demo";
  row.root_path = "/path/to/Demo";
  row.planning_path = "/path/to/Demo/.planning";
  row.next_command = "/vesk-next";
  row.parsed_blob = "{}";
  row.last_scanned_at = 1;
  auto r =
      pool.with_connection([&](store::Connection& db) { return store::project_repo::upsert_project(db, row, {}, 1); });
  if (!r) throw std::runtime_error(r.error().debug());
}

std::optional<std::string> stored_phase(store::Pool& pool, const std::string& id) {
  auto p = pool.with_connection([&](store::Connection& db) { return store::project_repo::get_project(db, id); });
  if (!p || !*p) return "no project " + id;
  return (*p)->current_phase_number;
}

TEST(WatcherRealData, PlanningEditsLogsAndNewProjectsReachTheCache) {
  VESK_NEEDS_REALDATA();
  const fs::path real = vesk::testing::realdata_dir();
  WatcherEnv env;
  fs::create_directories(env.documents());
  // Planning folders as a user keeps them, stored by the real scanner.
  for (const auto& entry : fs::directory_iterator(real / "planning")) {
    fs::copy(entry.path(), env.documents() / entry.path().filename(), fs::copy_options::recursive);
  }
  auto candidates = scan::discover_projects(env.documents(), env.home());
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 4u);
  for (const auto& c : *candidates) {
    auto stored = run_sync(env.runtime(), scan::refresh::refresh_project(c, env.pool()));
    ASSERT_TRUE(stored) << stored.error().debug();
    env.ids[c.root_path.filename().string()] = stored->project_id;
  }
  store_demo_project(env.pool());

  // Real logs, indexed by the real indexer; one Claude log is only half written so far.
  const fs::path claude = env.home() / ".claude/projects/-path-to-Demo";
  fs::create_directories(claude);
  fs::path partial_original;
  for (const auto& entry : fs::directory_iterator(real / "claude/sample-project")) {
    if (partial_original.empty()) {
      partial_original = entry.path();
      continue;
    }
    fs::copy_file(entry.path(), claude / entry.path().filename());
  }
  const std::string whole = read_all(partial_original);
  const std::size_t half = whole.find('\n', whole.size() / 2) + 1;
  const fs::path partial = claude / partial_original.filename();
  vesk::testing::write_file(partial, whole.substr(0, half));
  for (const auto& entry : fs::directory_iterator(claude)) {
    runtime::index_changed_session_file(env.pool(), {}, entry.path(), store::SessionSource::Claude);
  }

  service::StartOptions options;
  options.polling.period = 1s;
  ASSERT_TRUE(env.start(options));

  // Moving photophore on to its second phase.
  const std::string id = env.ids["photophore"];
  EXPECT_EQ(stored_phase(env.pool(), id), "1");
  const fs::path state_md = env.documents() / "photophore/.planning/STATE.md";
  std::string state = read_all(state_md);
  const auto at = state.find("Phase: 1 of 4");
  ASSERT_NE(at, std::string::npos);
  state.replace(at, 13, "Phase: 2 of 4");
  vesk::testing::write_file(state_md, state);
  ASSERT_TRUE(env.events.wait_for_line("project:updated {\"id\":\"" + id + "\"}"));
  EXPECT_EQ(stored_phase(env.pool(), id), "2");

  // Completing the half-written log, then a session of the same project in a log whose name sorts after it: the
  // watcher hands changed logs on in the order they changed (in name order when they are due together) and the event
  // task indexes them in that order, so once the later session is announced every pass over the completed log has
  // run.
  std::ofstream(partial, std::ios::app) << whole.substr(half);
  vesk::testing::write_file(claude / "zz-after.jsonl", sessions::testing::claude_line("user", "2025-01-01T00:00:00Z",
                                                                                      "", "/path/to/Demo", "zz-after"));
  ASSERT_TRUE(env.events.wait_until([](const auto& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.rfind("session:new {\"id\":\"claude:zz-after\"", 0) == 0; });
  })) << ::testing::PrintToString(env.events.lines());
  {
    WatcherEnv whole_env;
    store_demo_project(whole_env.pool());
    const fs::path copy = whole_env.home() / ".claude/projects/-path-to-Demo" / partial_original.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(partial_original, copy);
    runtime::index_changed_session_file(whole_env.pool(), {}, copy, store::SessionSource::Claude);
    auto expected = stored_sessions(whole_env.pool());
    ASSERT_EQ(expected.size(), 1u);
    std::optional<sessions::SessionRecord> actual;
    for (const auto& s : stored_sessions(env.pool())) {
      if (s.id == expected[0].id) actual = s;
    }
    ASSERT_TRUE(actual);
    expected[0].source_path = actual->source_path;  // the two homes differ
    EXPECT_EQ(*actual, expected[0]);
    EXPECT_GT(actual->message_count, 0);
    EXPECT_GE(env.events.count_prefix("session:new {\"id\":\"" + expected[0].id + "\""), 1u)
        << "the completed log's session is announced";
  }

  // A new project below the scan root: stored by the next polling pass. (The demo project, whose folder does not
  // exist, is polled and refreshed under its own row too, so only the new project's own event will do.)
  vesk::testing::make_tree(env.documents() / "brand-new/.planning",
                           {{"STATE.md", "# State\n\n## Current Position\n\nPhase: 1 of 2\n"}});
  ASSERT_TRUE(env.events.wait_until([&](const auto& lines) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
             return l.rfind("project:updated {\"id\":\"brand-new-", 0) == 0;
           }) >= 1;
  }));
  auto projects = run_sync(env.runtime(), store::interact_list_projects(env.pool()));
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->size(), 6u);
}

}  // namespace
}  // namespace vesk::watcher
