// Single-project refresh: build and store one project the watcher names, outside any scan.
#include "scan/refresh.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "scan/identity.h"
#include "scan/scan_fixture.h"

namespace vesk::scan::refresh {
namespace {

namespace fs = std::filesystem;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;
using vesk::testing::write_file;

// Refreshes single projects through refresh_project and checks both the returned result and the
// rows left in the cache. Each test builds its folders below a fresh temporary home and blocks on
// ScanEnv::run until the coroutine ends, so unfiltered queries see that test's rows alone. Parse
// trouble is not a failed call: the result still holds a value, with has_parse_issues set.
constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";
constexpr std::string_view kPlan = "---\nphase: 01\nplan: 01\n---\n# Plan\n";

// Builds the paths without looking at the disk, which lets the last test name a project that does
// not exist.
scan::ProjectCandidate candidate_at(const fs::path& root) {
  return {root, root / ".planning"};
}

TEST(Refresh, NewSummaryCompletesThePlan) {
  ScanEnv env;
  const fs::path app = env.home() / "work" / "app";
  make_tree(app / ".planning", {{"ROADMAP.md", kRoadmap}, {"phases/01/01-01-PLAN.md", kPlan}});
  auto first = env.run(refresh_project(candidate_at(app), env.pool()));
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->project_id, scan::project_identity(candidate_at(app)).id);
  EXPECT_EQ(first->project_name, "app");
  EXPECT_FALSE(first->has_parse_issues);
  EXPECT_EQ(env.text("SELECT completed_at FROM phase_plans"), "NULL");

  const fs::path summary = app / ".planning" / "phases" / "01" / "01-01-SUMMARY.md";
  write_file(summary, "done");
  // Both access and modification time are pinned, so the result does not hang on the clock.
  // 5,000,000 ns is 5 ms, so the expected completion is 1700000000 * 1000 + 5 = 1700000000005.
  const struct timespec times[2] = {{1700000000, 5000000}, {1700000000, 5000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, summary.c_str(), times, 0), 0);
  auto second = env.run(refresh_project(candidate_at(app), env.pool()));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_parse_issues);
  EXPECT_EQ(env.number("SELECT completed_at FROM phase_plans"), 1700000000005);
  EXPECT_EQ(env.text("SELECT json_extract(parsed_blob, '$.phasePlans[0].completed') FROM projects"), "1");
}

TEST(Refresh, DeletedRoadmapIsAnIssue) {
  ScanEnv env;
  const fs::path app = env.home() / "app";
  make_tree(app / ".planning", {{"ROADMAP.md", kRoadmap}});
  ASSERT_TRUE(env.run(refresh_project(candidate_at(app), env.pool())));
  // The first refresh stored a good row, so this one has to change an existing project rather than
  // insert a broken one.
  fs::remove(app / ".planning" / "ROADMAP.md");
  auto r = env.run(refresh_project(candidate_at(app), env.pool()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->has_parse_issues);
  EXPECT_EQ(env.text("SELECT parse_error FROM projects").empty(), false);
  // The whole column is compared, so the good refresh must have logged nothing and the bad one
  // exactly one file.
  EXPECT_EQ(env.column("SELECT file_path FROM scan_log"),
            (std::vector<std::string>{(app / ".planning" / "ROADMAP.md").string()}));
}

TEST(Refresh, HiddenFolderAndVanishedProject) {
  ScanEnv env;
  const fs::path hidden = env.home() / ".archive" / "old";
  make_tree(hidden / ".planning", {{"ROADMAP.md", kRoadmap}});
  auto r = env.run(refresh_project(candidate_at(hidden), env.pool()));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_parse_issues);

  // A project folder that is gone is still stored, hashed by its path as given.
  const fs::path gone = env.home() / "gone";
  auto g = env.run(refresh_project(candidate_at(gone), env.pool()));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->has_parse_issues);
  // Eight hex digits and the terminator; %08x keeps leading zeros, so 0xab becomes 000000ab.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(scan::fnv1a_low32(gone.string())));
  EXPECT_EQ(g->project_id, std::string("gone-") + digits);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 2);
}

}  // namespace
}  // namespace vesk::scan::refresh
