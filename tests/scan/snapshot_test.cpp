// Snapshot assembly: completion, percent, current milestone and phase, next command.
#include "scan/snapshot.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using parser::MilestoneIdentity;
using parser::PhaseIdentity;
using vesk::testing::make_tree;
using vesk::testing::TempDir;

// Checks how a project's snapshot is put together, in two layers. The SnapshotAssembly tests hand
// assemble_snapshot a PlanningFolder filled in memory, so single rules can be tried without files.
// The SnapshotBuild tests write real planning folders and go through build_project_snapshot, which
// adds the reading and parsing and returns the issues beside the snapshot. The helpers give each
// source its own recognisable values, so an expected value tells which source won.
const ProjectIdentity kIdentity{"app-12345678", "app"};
const ProjectCandidate kCandidate{"/home/u/work/app", "/home/u/work/app/.planning"};

parser::RoadmapPhase phase(std::string number, std::string name, bool completed) {
  parser::RoadmapPhase p;
  p.number = std::move(number);
  p.name = std::move(name);
  p.completed = completed;
  return p;
}

// The stored progress deliberately differs from the phase list: 1 of 4 is 25 percent, while
// counting the three listed phases would give 33. An expected 25 thus means the roadmap's own
// percent was used.
PlanningFolder with_roadmap() {
  PlanningFolder f;
  parser::roadmap::ParsedRoadmap r;
  r.milestones = {{1, "v1 Foundations"}, {2, "Beta Launch"}};
  r.phases = {phase("1", "Setup", true), phase("2", "Build", false), phase("3", "Ship", false)};
  r.progress.total_phases = 4;
  r.progress.completed_phases = 1;
  r.progress.percent = 25;
  f.roadmap = r;
  return f;
}

// The command differs from /vesk-next, the one expected without a state, so a test can see whether
// the state's command was used.
parser::state::ParsedState state(std::optional<std::string> status = std::nullopt) {
  parser::state::ParsedState s;
  s.status = std::move(status);
  s.next_command = "/vesk-plan-phase 2";
  return s;
}

parser::PhasePlan plan(bool completed) {
  parser::PhasePlan p;
  p.phase = {"2", ""};
  p.completed = completed;
  return p;
}

TEST(SnapshotAssembly, WithoutStateUsesTheRoadmap) {
  const auto s = assemble_snapshot(kIdentity, kCandidate, with_roadmap());
  EXPECT_EQ(s.project_id, "app-12345678");
  EXPECT_EQ(s.project_name, "app");
  EXPECT_EQ(s.root_path, "/home/u/work/app");
  EXPECT_EQ(s.planning_path, "/home/u/work/app/.planning");
  EXPECT_EQ(s.current_milestone, (MilestoneIdentity{1, "v1 Foundations"}));
  // Phase 1 is done, so the first open phase is taken; without a state the first milestone is the
  // current one.
  EXPECT_EQ(s.current_phase, (PhaseIdentity{"2", "Build"}));
  EXPECT_EQ(s.milestone_progress_pct, 25);  // the roadmap's checkbox percent
  EXPECT_EQ(s.next_command, "/vesk-next");
  EXPECT_EQ(s.roadmap_phases.size(), 3u);
}

TEST(SnapshotAssembly, CompletionByStatus) {
  struct Case {
    const char* status;
    bool complete;
  };
  // Surrounding spaces and letter case do not matter. A bare "Complete" counts, yet "Milestone
  // complete" does not, while the shipped, archived and achieved texts count within a longer
  // status.
  for (const auto& c : {Case{"  Complete ", true}, Case{"COMPLETED", true}, Case{"Milestone complete", false},
                        Case{"not shipped yet", true}, Case{"v1 Milestone Archived", true},
                        Case{"milestone achieved!", true}, Case{"in progress", false}}) {
    EXPECT_EQ(status_means_complete(c.status), c.complete) << c.status;
    auto f = with_roadmap();
    f.state = state(c.status);
    // The state names an open phase, so an empty current_phase can only come from the completed
    // status.
    f.state->phase = PhaseIdentity{"3", "Ship"};
    const auto s = assemble_snapshot(kIdentity, kCandidate, f);
    // Completion overrides the roadmap's 25 with 100; the other statuses leave the percent alone.
    EXPECT_EQ(s.milestone_progress_pct, c.complete ? 100 : 25) << c.status;
    EXPECT_EQ(s.current_phase.has_value(), !c.complete) << c.status;
    EXPECT_EQ(s.next_command, "/vesk-plan-phase 2");  // completion does not change the command
  }
}

TEST(SnapshotAssembly, PercentRules) {
  struct Case {
    const char* what;
    std::vector<bool> plans;
    std::optional<std::uint8_t> front_matter;
    std::uint8_t expected;
  };
  // The rows show the order of precedence: a front-matter percent beats the plans, and plans beat
  // the roadmap's checkboxes. One of three plans is 33, not the roadmap's 25, and 150 passes
  // through as written.
  const Case cases[] = {
      {"one of three plans", {true, false, false}, std::nullopt, 33},
      {"two of two plans", {true, true}, std::nullopt, 100},
      {"front matter wins", {true, true}, 42, 42},
      {"front matter is not capped", {}, 150, 150},
      {"no plans: roadmap checkboxes", {}, std::nullopt, 25},
  };
  for (const auto& c : cases) {
    auto f = with_roadmap();
    for (bool done : c.plans) f.phase_plans.push_back(plan(done));
    if (c.front_matter) {
      // No status is set, so the completion rule cannot turn the percent into 100 and hide the
      // front-matter value.
      f.state = state();
      f.state->progress = parser::StateProgress{};
      f.state->progress->percent = c.front_matter;
    }
    EXPECT_EQ(assemble_snapshot(kIdentity, kCandidate, f).milestone_progress_pct, c.expected) << c.what;
  }
}

TEST(SnapshotAssembly, PercentFromPlanRecordsWithoutPhases) {
  PlanningFolder f;
  f.roadmap = parser::roadmap::ParsedRoadmap{};
  f.roadmap->milestones = {{1, "Milestone"}};
  PlanRecord r;
  // Checklist items and tasks are counted together: one ticked item of three plus one task marked
  // done make 2 of 4, hence 50.
  r.checklist = {{"a", true}, {"b", false}, {"c", false}};
  r.tasks = {{"t", std::string("done")}};
  f.plan_records.push_back(r);
  EXPECT_EQ(assemble_snapshot(kIdentity, kCandidate, f).milestone_progress_pct, 50);
  // A record with a phase beside it: the PhasePlan list decides alone.
  f.phase_plans.push_back(plan(false));
  // Now 0 of 1 phase plans is done, giving 0. Mixing in the record's items would have given 2 of
  // 5, or 40.
  EXPECT_EQ(assemble_snapshot(kIdentity, kCandidate, f).milestone_progress_pct, 0);
}

TEST(SnapshotAssembly, CurrentMilestoneByLooseName) {
  auto f = with_roadmap();
  f.state = state();
  // Names are compared without the dash and the exclamation mark, and the roadmap's entry is
  // returned, so number 1 becomes 2. "Gamma" matches no name and stays as the state gave it,
  // although the roadmap has a milestone numbered 1.
  f.state->milestone = MilestoneIdentity{1, "Beta — Launch!"};
  EXPECT_EQ(assemble_snapshot(kIdentity, kCandidate, f).current_milestone, (MilestoneIdentity{2, "Beta Launch"}));
  f.state->milestone = MilestoneIdentity{1, "Gamma"};
  EXPECT_EQ(assemble_snapshot(kIdentity, kCandidate, f).current_milestone, (MilestoneIdentity{1, "Gamma"}));
}

TEST(SnapshotAssembly, MilestonesFileWhenTheRoadmapIsMissing) {
  PlanningFolder f;
  // Without a roadmap the separate list supplies the milestone, again its first entry. It brings
  // no phases, so phase and percent stay empty and 0.
  f.milestone_list = std::vector<MilestoneIdentity>{{1, "First"}, {2, "Second"}};
  const auto s = assemble_snapshot(kIdentity, kCandidate, f);
  EXPECT_EQ(s.current_milestone, (MilestoneIdentity{1, "First"}));
  EXPECT_FALSE(s.current_phase);
  EXPECT_TRUE(s.roadmap_phases.empty());
  EXPECT_EQ(s.milestone_progress_pct, 0);
  EXPECT_FALSE(assemble_snapshot(kIdentity, kCandidate, PlanningFolder{}).current_milestone);
}

TEST(SnapshotAssembly, AllPhasesDoneGivesNoCurrentPhase) {
  PlanningFolder f;
  f.roadmap = parser::roadmap::ParsedRoadmap{};
  f.roadmap->phases = {phase("1", "A", true)};
  EXPECT_FALSE(assemble_snapshot(kIdentity, kCandidate, f).current_phase);
}

TEST(SnapshotBuild, EmptyPlanningFolder) {
  TempDir t;
  fs::create_directories(t / "My_App" / ".planning");
  const auto built = build_project_snapshot({t / "My_App", t / "My_App" / ".planning"});
  const auto& s = built.snapshot;
  EXPECT_EQ(s.project_name, "My App");
  // Only the slug is compared, because the hash after it changes with the temporary path.
  EXPECT_EQ(s.project_id.substr(0, 7), "my-app-");
  EXPECT_FALSE(s.current_milestone);
  EXPECT_FALSE(s.current_phase);
  EXPECT_EQ(s.milestone_progress_pct, 0);
  EXPECT_FALSE(s.state_excerpt);
  EXPECT_EQ(s.next_command, "/vesk-next");
  EXPECT_FALSE(s.config);
  // Only the missing roadmap is an issue; an absent STATE.md or config.json is not reported.
  ASSERT_EQ(s.parse_issues.size(), 1u);
  EXPECT_EQ(built.issues, s.parse_issues);
}

TEST(SnapshotBuild, StateDrivesPositionAndCommand) {
  TempDir t;
  make_tree(t / "app" / ".planning",
            {{"ROADMAP.md", "# Roadmap\n\n- [x] **Phase 1: Setup** - a\n- [ ] **Phase 2: Build** - b\n"},
             {"STATE.md", "# State\n\n## Current Position\n\nPhase: 2 (Build)\nStatus: In progress\n"},
             {"config.json", "{\"commit_docs\": true}"}});
  const auto built = build_project_snapshot({t / "app", t / "app" / ".planning"});
  EXPECT_TRUE(built.issues.empty());
  // The state gives no percent and there are no plans, so 1 of 2 roadmap checkboxes decides.
  EXPECT_EQ(built.snapshot.milestone_progress_pct, 50);
  ASSERT_TRUE(built.snapshot.config);
  EXPECT_EQ(built.snapshot.config->commit_docs, true);
  ASSERT_TRUE(built.snapshot.state_excerpt);
  ASSERT_TRUE(built.snapshot.current_phase);
  EXPECT_EQ(built.snapshot.current_phase->number, "2");
}

// A STATE.md whose front matter does not read (an unquoted ": " in a value) still tells the position: the body's
// phase, status and command, not the roadmap's first open phase; the failure is the file's parse issue.
TEST(SnapshotBuild, UnreadableStateFrontMatterKeepsTheBodysPosition) {
  TempDir t;
  std::string roadmap = "# Roadmap\n\n";
  // Phases 1 to 6 are ticked, which makes 7 the first open phase. The state's body says 13, so a
  // fallback to the roadmap would show up at once.
  for (int n = 1; n <= 14; ++n)
    roadmap +=
        "- [" + std::string(n < 7 ? "x" : " ") + "] **Phase " + std::to_string(n) + ": P" + std::to_string(n) + "**\n";
  make_tree(t / "app" / ".planning",
            {{"ROADMAP.md", roadmap},
             {"STATE.md",
              "---\nstatus: executing\nstopped_at: Phase 12.5 + Phase 13 both marked complete (verifiers PASSED on "
              "both; next: release)\n---\n\n## Current Position\n\nPhase: 13 (Release)\nStatus: In progress\n"}});
  const auto built = build_project_snapshot({t / "app", t / "app" / ".planning"});
  ASSERT_EQ(built.issues.size(), 1u);
  EXPECT_EQ(built.issues[0].kind, "frontmatter");
  EXPECT_EQ(built.issues[0].file_path, (t / "app" / ".planning" / "STATE.md").string());
  ASSERT_TRUE(built.snapshot.current_phase);
  EXPECT_EQ(*built.snapshot.current_phase, (PhaseIdentity{"13", "Release"}));
  EXPECT_EQ(built.snapshot.next_command, "/vesk-execute-phase 13");
  // 6 * 100 / 14 is 42.86, so the percent is cut down to a whole number, not rounded to 43.
  EXPECT_EQ(built.snapshot.milestone_progress_pct, 42);  // 6 of 14 roadmap checkboxes; no front-matter percent
}

}  // namespace
}  // namespace vesk::scan
