// The scan loop over roots and projects: its progress messages, counts, stored rows and failures.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scan/identity.h"
#include "scan/scan_fixture.h"
#include "scan/service.h"
#include "settings/input.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::RecordingSink;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;
using vesk::testing::realdata_dir;

constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";

std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
  return buf;
}

void add_project(const fs::path& root) {
  make_tree(root / ".planning", {{"ROADMAP.md", kRoadmap}});
}

TEST(ScanRun, RealPlanningFolders) {
  VESK_NEEDS_REALDATA();
  ScanEnv env;
  const fs::path work = env.home() / "work";
  fs::create_directories(work);
  fs::copy(realdata_dir() / "planning", work, fs::copy_options::recursive);
  RecordingSink events;
  auto summary = env.run(scan_all_roots({work}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(*summary, (ScanSummary{4, 4, 0}));

  struct Expected {
    const char* folder;
    const char* name;
    const char* phase;  // current_phase_number
    const char* next_command;
  };
  // Read from the STATE.md files: schedoodle's status is "Complete" (no current phase, its command still names
  // phase 19); BS2BG's "Phase: Next milestone planning" names no phase and its roadmap lists no phase lines.
  const Expected expected[] = {
      {"BS2BG", "BS2BG", "NULL", "/vesk-next"},
      {"photophore", "photophore", "1", "/vesk-execute-phase 1"},
      {"schedoodle", "schedoodle", "NULL", "/vesk-execute-phase 19"},
      {"wp-sudo", "wp sudo", "8", "/vesk-execute-phase 8"},
  };
  for (const auto& e : expected) {
    const std::string id = project_slug(e.folder) + "-" + hex8(fnv1a_low32((fs::canonical(work / e.folder)).string()));
    const std::string where = " FROM projects WHERE id = '" + id + "'";
    EXPECT_EQ(env.text("SELECT name" + where), e.name) << id;
    EXPECT_EQ(env.text("SELECT current_phase_number" + where), e.phase) << id;
    EXPECT_EQ(env.text("SELECT next_command" + where), e.next_command) << id;
    EXPECT_EQ(env.text("SELECT root_path" + where), (work / e.folder).string());
  }
  EXPECT_EQ(env.text("SELECT current_phase_name FROM projects WHERE name = 'photophore'"),
            "Foundations — Audit Log and Trust Store");
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 0);
  EXPECT_GT(env.number("SELECT COUNT(*) FROM phase_plans"), 0);

  const auto tags = events.tags();
  ASSERT_EQ(tags.size(), 11u);
  EXPECT_EQ(tags.front(), "started");
  EXPECT_EQ(tags[1], "rootStarted");
  EXPECT_EQ(tags.back(), "finished");
  EXPECT_EQ(events.messages().back(),
            R"({"event":"finished","data":{"discovered_count":4,"parsed_count":4,"error_count":0}})");
}

TEST(ScanRun, EmptyAndMissingRootsStillFinish) {
  ScanEnv env;
  fs::create_directories(env.home() / "empty");
  add_project(env.home() / "later" / "app");
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home() / "empty", env.home() / "missing", env.home() / "later"},
                                        env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (ScanSummary{1, 1, 0}));
  EXPECT_EQ(events.tags(), (std::vector<std::string>{"started", "rootStarted", "rootStarted", "rootStarted",
                                                     "projectFound", "projectParsed", "finished"}));
  EXPECT_EQ(events.messages()[0], R"({"event":"started","data":{"root_count":3}})");
  EXPECT_EQ(events.messages()[2],
            R"({"event":"rootStarted","data":{"root_path":")" + (env.home() / "missing").string() + "\"}}");
}

TEST(ScanRun, ProjectWithParseIssuesIsCountedAsErrorAndStored) {
  ScanEnv env;
  const fs::path app = env.home() / "work" / "app";
  make_tree(app / ".planning", {{"STATE.md", "\xff"}, {"config.json", "{"}});  // and no ROADMAP.md
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home() / "work"}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (ScanSummary{1, 0, 1}));
  const auto id = project_identity({app, app / ".planning"}).id;
  EXPECT_EQ(events.messages()[3], R"({"event":"projectParseError","data":{"project_id":")" + id +
                                      R"(","project_name":"app","file_path":")" + (app / ".planning").string() +
                                      R"(","message":"One or more planning files could not be parsed"}})");
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(
      env.column("SELECT file_path FROM scan_log ORDER BY id"),
      (std::vector<std::string>{(app / ".planning" / "ROADMAP.md").string(), (app / ".planning" / "STATE.md").string(),
                                (app / ".planning" / "config.json").string()}));
  EXPECT_EQ(env.text("SELECT parse_error FROM projects"), env.text("SELECT message FROM scan_log ORDER BY id LIMIT 1"));
  EXPECT_EQ(env.number("SELECT COUNT(DISTINCT errors_json) FROM scan_log"), 1);
  EXPECT_EQ(env.text("SELECT status FROM scan_log LIMIT 1"), "parseError");
}

TEST(ScanRun, OverlappingAndRepeatedRootsCountTwice) {
  ScanEnv env;
  const fs::path docs = env.home() / "Documents";
  add_project(docs / "team" / "app");
  RecordingSink events;
  auto summary = env.run(scan_all_roots({docs, docs / "team", docs}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (ScanSummary{3, 3, 0}));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 1);
}

TEST(ScanRun, RootOutsideHomeFailsDuringDiscovery) {
  ScanEnv env;
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home().parent_path()}, env.home(), env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_EQ(summary.error().reason(), settings::kScanRootTooBroad);
  EXPECT_EQ(events.tags(), (std::vector<std::string>{"started", "rootStarted"}));
}

TEST(ScanRun, StoringFailureStopsAtThatProject) {
  ScanEnv env;
  for (auto name : {"one", "two", "three"}) add_project(env.home() / name / "p");
  // Another id already holds the third project's root path, so its upsert breaks the unique column.
  env.exec(
      "INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, next_command, "
      "parsed_blob, last_scanned_at, created_at, updated_at) VALUES ('other', 'o', '" +
      (env.home() / "three" / "p").string() + "', 'x', 0, '/vesk-next', '{}', 0, 0, 0)");
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home() / "one", env.home() / "two", env.home() / "three"}, env.home(),
                                        env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(events.tags(),
            (std::vector<std::string>{"started", "rootStarted", "projectFound", "projectParsed", "rootStarted",
                                      "projectFound", "projectParsed", "rootStarted", "projectFound"}));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 3);  // two stored plus the one in the way
}

TEST(ScanRun, MessageFailureEndsTheRun) {
  ScanEnv env;
  add_project(env.home() / "work" / "a");
  RecordingSink events(/*fail_at=*/2);  // started and rootStarted go out, projectFound does not
  auto summary = env.run(scan_all_roots({env.home() / "work"}, env.home(), env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), AppError::io("channel closed"));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 0);
}

TEST(ScanRun, TwoRunsAtOnceBothFinish) {
  ScanEnv env;
  for (int i = 0; i < 6; ++i) add_project(env.home() / "work" / ("p" + std::to_string(i)));
  RecordingSink a, b;
  auto fa = asio::co_spawn(env.runtime().executor(),
                           scan_all_roots({env.home() / "work"}, env.home(), env.pool(), a.sink()), asio::use_future);
  auto fb = asio::co_spawn(env.runtime().executor(),
                           scan_all_roots({env.home() / "work"}, env.home(), env.pool(), b.sink()), asio::use_future);
  auto ra = fa.get();
  auto rb = fb.get();
  ASSERT_TRUE(ra) << ra.error().debug();
  ASSERT_TRUE(rb) << rb.error().debug();
  EXPECT_EQ(*ra, (ScanSummary{6, 6, 0}));
  EXPECT_EQ(*rb, (ScanSummary{6, 6, 0}));
  EXPECT_EQ(a.tags().size(), 15u);
  EXPECT_EQ(b.tags().size(), 15u);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 6);
}

}  // namespace
}  // namespace vesk::scan
