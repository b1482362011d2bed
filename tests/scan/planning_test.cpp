// Planning folder reading: which files give issues, plan files and their completion from summaries.
#include "scan/planning.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using vesk::testing::make_tree;
using vesk::testing::TempDir;
using vesk::testing::write_file;

// The front matter says phase 01 and plan 02 whatever the file is called, so tests can tell values
// read from it from values taken out of the path. One item is open and one is checked.
constexpr std::string_view kPlan = "---\nphase: 01\nplan: 02\ntype: execute\n---\n# Plan\n- [ ] first\n- [x] second\n";
constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";

// Sets the access and modification times to the same instant, down to the nanosecond. ASSERT_EQ
// returns from the function it stands in, so a failure here is recorded but the calling test runs
// on.
void set_mtime(const fs::path& p, std::int64_t seconds, long nanos) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(PlanningReading, EmptyFolderHasOnlyTheMissingRoadmapIssue) {
  TempDir t;
  fs::create_directories(t / ".planning");
  const auto folder = read_planning_folder(t / ".planning");
  // Of the files read, the roadmap is the one whose absence is an issue. A missing state, config,
  // milestone list or phases folder just leaves its value empty.
  ASSERT_EQ(folder.issues.size(), 1u);
  EXPECT_EQ(folder.issues[0].kind, "io");
  EXPECT_EQ(folder.issues[0].file_path, (t / ".planning" / "ROADMAP.md").string());
  EXPECT_FALSE(folder.issues[0].message.empty());
  EXPECT_FALSE(folder.roadmap || folder.state || folder.config || folder.milestone_list || folder.state_excerpt);
  EXPECT_TRUE(folder.plan_records.empty());
}

TEST(PlanningReading, RoadmapAloneIsClean) {
  TempDir t;
  make_tree(t.path(), {{".planning/ROADMAP.md", kRoadmap}});
  const auto folder = read_planning_folder(t / ".planning");
  EXPECT_TRUE(folder.issues.empty());
  ASSERT_TRUE(folder.roadmap);
  EXPECT_FALSE(folder.roadmap->phases.empty());
}

TEST(PlanningReading, ProblemsBecomeIssuesOfTheirKind) {
  TempDir t;
  const fs::path p = t / ".planning";
  // One fault per file: bytes that are not UTF-8, a YAML list that is never closed, and an empty
  // file, which is not valid JSON.
  make_tree(p, {{"ROADMAP.md", "\xff\xfe roadmap"},
                {"STATE.md", "---\nstatus: [unclosed\n---\n## Current Position\n\nPhase: 2 of 5\n"},
                {"config.json", ""}});
  fs::create_directories(p / "MILESTONES.md");  // a folder where a file belongs: read fails, not "missing"
  const auto folder = read_planning_folder(p);
  // The indexes below rely on the order in which issues are added: roadmap, milestone list, state,
  // config.
  ASSERT_EQ(folder.issues.size(), 4u);
  EXPECT_EQ(folder.issues[0].kind, "invalidUtf8");
  EXPECT_EQ(folder.issues[0].file_path, (p / "ROADMAP.md").string());
  // Just the start of the message is compared, since the detail after the colon depends on the
  // decoder.
  EXPECT_EQ(folder.issues[0].message.rfind("input is not valid UTF-8: ", 0), 0u);
  EXPECT_EQ(folder.issues[1].kind, "io");
  EXPECT_EQ(folder.issues[1].file_path, (p / "MILESTONES.md").string());
  EXPECT_EQ(folder.issues[2].kind, "frontmatter");
  EXPECT_EQ(folder.issues[2].message.rfind("frontmatter could not be parsed: ", 0), 0u);
  EXPECT_EQ(folder.issues[3].kind, "json");
  EXPECT_EQ(folder.issues[3].file_path, (p / "config.json").string());
  EXPECT_EQ(folder.issues[3].message.rfind("JSON could not be parsed: ", 0), 0u);
  ASSERT_TRUE(folder.state);  // a broken front matter costs only its own values
  // The phase comes from the body line "Phase: 2 of 5", which names no phase, so the name is
  // empty. The status stands in the broken front matter alone and is lost.
  EXPECT_EQ(folder.state->phase, (parser::PhaseIdentity{"2", ""}));
  EXPECT_EQ(folder.state->status, std::nullopt);
  ASSERT_TRUE(folder.state_excerpt);  // the excerpt survives a broken front matter
  EXPECT_NE(folder.state_excerpt->find("Phase: 2 of 5"), std::string::npos);
}

TEST(PlanningReading, BinaryStateHasNoExcerpt) {
  TempDir t;
  // The length is passed because the text starts with a NUL byte, at which a plain literal would
  // end, leaving an empty file. \xc3 opens a two-byte UTF-8 sequence that \x28 cannot complete.
  make_tree(t.path(), {{".planning/ROADMAP.md", kRoadmap}, {".planning/STATE.md", std::string("\0\xc3\x28", 3)}});
  const auto folder = read_planning_folder(t / ".planning");
  ASSERT_EQ(folder.issues.size(), 1u);
  EXPECT_EQ(folder.issues[0].kind, "invalidUtf8");
  EXPECT_FALSE(folder.state_excerpt);
}

TEST(PlanningReading, FifoDoesNotHang) {
  TempDir t;
  fs::create_directories(t / ".planning");
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here. A
  // reader that opened it would show up as a test that never ends, not as a failed check.
  ASSERT_EQ(::mkfifo((t / ".planning" / "ROADMAP.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((t / ".planning" / "STATE.md").c_str(), 0644), 0);
  const auto folder = read_planning_folder(t / ".planning");
  // Neither is opened: each is an issue naming it, and neither counts as read.
  EXPECT_FALSE(folder.roadmap);
  EXPECT_FALSE(folder.state);
  ASSERT_EQ(folder.issues.size(), 2u);
  EXPECT_EQ(folder.issues[0].file_path, (t / ".planning" / "ROADMAP.md").string());
  EXPECT_EQ(folder.issues[0].message, "is not a regular file");
  EXPECT_EQ(folder.issues[1].file_path, (t / ".planning" / "STATE.md").string());
}

TEST(PlanningReading, PlansAndSummaries) {
  TempDir t;
  const fs::path ph = t / ".planning" / "phases";
  // A plan is completed when the summary of the same name lies beside it, even an empty one as in
  // 02. A summary without a plan gives no record, and the lower-case "-plan.md" is not taken for a
  // plan.
  make_tree(ph, {{"01-setup/01-02-PLAN.md", kPlan},
                 {"01-setup/01-02-SUMMARY.md", "done"},
                 {"01-setup/01-03-PLAN.md", kPlan},
                 {"01-setup/01-04-SUMMARY.md", "orphan summary"},
                 {"01-setup/01-05-plan.md", kPlan},
                 {"02/PLAN.md", kPlan},
                 {"02/SUMMARY.md", ""},
                 {"milestone-1/03-api/03-02-PLAN.md", kPlan},
                 {"x/nophase-PLAN.md", "# just tasks\n- [x] a\n"},
                 {"x/bad-PLAN.md", "\xff"}});
  // The completion time is the summary's modification time in milliseconds: 1700000000 s and
  // 123456789 ns become 1700000000123, with the rest of the nanoseconds cut off.
  set_mtime(ph / "01-setup" / "01-02-SUMMARY.md", 1700000000, 123456789);
  std::vector<parser::ParseIssue> issues;
  std::vector<PlanRecord> records;
  collect_phase_plans(ph, issues, records);

  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].kind, "invalidUtf8");
  EXPECT_EQ(issues[0].file_path, (ph / "x" / "bad-PLAN.md").string());

  // Records are looked up by path, so the test does not depend on the order in which folders are
  // walked.
  auto find = [&](const fs::path& p) {
    return std::find_if(records.begin(), records.end(), [&](const PlanRecord& r) { return r.plan_path == p.string(); });
  };
  // Seven files here look like plans in any letter case: the lower-case one is passed over and
  // bad-PLAN.md becomes an issue, which leaves five.
  ASSERT_EQ(records.size(), 5u);
  const auto done = find(ph / "01-setup" / "01-02-PLAN.md");
  ASSERT_NE(done, records.end());
  EXPECT_TRUE(done->completed);
  EXPECT_EQ(done->completed_at, 1700000000123);
  const auto open = find(ph / "01-setup" / "01-03-PLAN.md");
  ASSERT_NE(open, records.end());
  EXPECT_FALSE(open->completed);
  EXPECT_FALSE(open->completed_at);
  EXPECT_TRUE(find(ph / "02" / "PLAN.md")->completed);
  EXPECT_NE(find(ph / "milestone-1" / "03-api" / "03-02-PLAN.md"), records.end());
  EXPECT_EQ(find(ph / "01-setup" / "01-05-plan.md"), records.end());

  const auto plans = phase_plans_from_records(records);
  EXPECT_EQ(plans.size(), 4u);  // the record without a phase gives no PhasePlan
  for (const auto& p : plans) {
    // Two of these plans lie in the folders 02 and 03-api and still report "01": a phase in the
    // front matter wins over the folder's number.
    EXPECT_EQ(p.phase.number, "01");
    EXPECT_EQ(p.phase.name, "");
    EXPECT_EQ(p.plan, "02");
    EXPECT_EQ(p.plan_type, "execute");
    EXPECT_EQ(p.items.size(), 2u);
  }
}

// The planning workflow names a plan's phase by its folder; a plan without a front-matter phase takes the number
// its folder's name begins with. The snapshot keeps the front matter's text as written.
TEST(PlanningReading, PlansWithoutAFrontMatterPhaseTakeTheirFolderNumber) {
  TempDir t;
  const fs::path p = t / ".planning";
  // The cases in order: a front-matter phase, no front matter, front matter without a phase, front
  // matter that cannot be parsed, a folder without a number, and a plan with no folder of its own
  // below phases.
  make_tree(p / "phases", {{"08-keyboard-admin-bar/08-02-PLAN.md", "---\nphase: 08-keyboard-admin-bar\n---\n"},
                           {"09-widget/09-01-PLAN.md", "# no front matter\n- [ ] item\n"},
                           {"10/PLAN.md", "---\nplan: 1\n---\n"},
                           {"11-broken/11-01-PLAN.md", "---\nphase:\nwave: [\n---\n"},
                           {"notes/x-PLAN.md", "no phase anywhere\n"},
                           {"PLAN.md", "directly under phases\n"}});
  const auto folder = read_planning_folder(p);
  // Keyed by the path below phases, so the expected map holds no temporary folder names, and
  // comparing whole maps also catches a plan that should not be there.
  std::map<std::string, std::string> phase_of;
  for (const auto& plan : folder.phase_plans)
    phase_of[fs::path(plan.plan_path).lexically_relative(p / "phases").string()] = plan.phase.number;
  EXPECT_EQ(phase_of,
            (std::map<std::string, std::string>{{"08-keyboard-admin-bar/08-02-PLAN.md", "08-keyboard-admin-bar"},
                                                {"09-widget/09-01-PLAN.md", "09"},
                                                {"10/PLAN.md", "10"},
                                                {"11-broken/11-01-PLAN.md", "11"}}));
  // All six files give a record. The two for which no phase can be found, notes/x-PLAN.md and the
  // top-level PLAN.md, are missing from phase_plans.
  EXPECT_EQ(folder.plan_records.size(), 6u);
}

TEST(PlanningReading, SummaryNames) {
  EXPECT_EQ(summary_name_for("PLAN.md"), "SUMMARY.md");
  EXPECT_EQ(summary_name_for("02-01-PLAN.md"), "02-01-SUMMARY.md");
  // Each occurrence of PLAN.md in the name is replaced, not just the last one.
  EXPECT_EQ(summary_name_for("a-PLAN.md-PLAN.md"), "a-SUMMARY.md-SUMMARY.md");
}

TEST(PlanningReading, PhasesThatIsAFileOrMissing) {
  TempDir t;
  make_tree(t.path(), {{"a/.planning/ROADMAP.md", kRoadmap},
                       {"a/.planning/phases", "not a folder"},
                       {"b/.planning/ROADMAP.md", kRoadmap}});
  const auto a = read_planning_folder(t / "a" / ".planning");
  // A phases entry that is a file is an io issue naming it, while a project with no phases entry
  // at all, as in b, has nothing to report.
  ASSERT_EQ(a.issues.size(), 1u);
  EXPECT_EQ(a.issues[0].kind, "io");
  EXPECT_EQ(a.issues[0].file_path, (t / "a" / ".planning" / "phases").string());
  EXPECT_TRUE(read_planning_folder(t / "b" / ".planning").issues.empty());
}

TEST(PlanningReading, DeepTreeAndManyPlans) {
  TempDir t;
  fs::path deep = t / "phases";
  // Fifty nested folders with one plan at the bottom and 1000 plans side by side: 1001 records
  // show that neither this depth nor this number cuts the walk short.
  for (int i = 0; i < 50; ++i) deep /= "level";
  write_file(deep / "99-01-PLAN.md", kPlan);
  for (int i = 0; i < 1000; ++i) write_file(t / "phases" / "many" / (std::to_string(i) + "-PLAN.md"), kPlan);
  std::vector<parser::ParseIssue> issues;
  std::vector<PlanRecord> records;
  collect_phase_plans(t / "phases", issues, records);
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(records.size(), 1001u);
}

TEST(PlanningReading, LinksAreNeitherWalkedNorRead) {
  TempDir t;
  // The real plan lies outside phases, so any record found below could have come only through one
  // of the two links.
  make_tree(t.path(), {{"elsewhere/05-01-PLAN.md", kPlan}});
  fs::create_directories(t / "phases" / "05");
  fs::create_directory_symlink(t / "elsewhere", t / "phases" / "linked-folder");
  fs::create_symlink(t / "elsewhere" / "05-01-PLAN.md", t / "phases" / "05" / "05-01-PLAN.md");
  std::vector<parser::ParseIssue> issues;
  std::vector<PlanRecord> records;
  collect_phase_plans(t / "phases", issues, records);
  // The linked folder is passed over without a word; the linked plan is named, not read.
  EXPECT_TRUE(records.empty());
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].file_path, (t / "phases" / "05" / "05-01-PLAN.md").string());
  EXPECT_EQ(issues[0].kind, "io");
  EXPECT_EQ(issues[0].message, "is a symbolic link, which is not followed");
}

}  // namespace
}  // namespace vesk::scan

namespace vesk::scan {
namespace {

TEST(PlanningReading, PlansWhosePathTextsCollideAreReported) {
  vesk::testing::TempDir t;
  const std::filesystem::path p = t / ".planning";
  // The folder names are the single bytes FF and FE, which Linux allows though neither is valid
  // UTF-8. As text both become the replacement character U+FFFD, so two different files end up
  // with the same plan path.
  vesk::testing::make_tree(
      p, {{"ROADMAP.md", kRoadmap}, {"phases/\xff/01-01-PLAN.md", kPlan}, {"phases/\xfe/01-01-PLAN.md", kPlan}});
  const auto folder = read_planning_folder(p);
  // Plans are told apart by their path text, so one of the two is kept and the other is reported.
  // Which one is kept is left open here.
  EXPECT_EQ(folder.plan_records.size(), 1u);
  EXPECT_EQ(folder.phase_plans.size(), 1u);
  ASSERT_EQ(folder.issues.size(), 1u);
  // EF BF BD is U+FFFD in UTF-8. The expected path is joined as text because this is the converted
  // form, not a path that exists on disk.
  EXPECT_EQ(folder.issues[0].file_path, (p / "phases").string() + "/\xEF\xBF\xBD/01-01-PLAN.md");
}

}  // namespace
}  // namespace vesk::scan
