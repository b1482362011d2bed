/*
 * Checks how milestones and the phase panel are put together from the roadmap in a project's
 * stored snapshot, its plan rows, and the current milestone and phase in its project row. The
 * grouping tests work on values in memory; the others write rows through the database fixture and
 * then load by project id. Phase numbers are matched across spellings, so 3, 03 and 3-setup are
 * one phase, while 30 is not phase 3 and 05.1 is not phase 5. A missing project or an unreadable
 * snapshot fails a load as a whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/snapshot_json.h"
#include "queries/project_detail.h"
#include "queries/query_fixture.h"

namespace vesk::queries::project_detail {
namespace {

using testing::QueryDb;

// Goes through the parser's own serializer, so the stored text has the form the loaders read back.
// Without an excerpt the panel has no state text.
std::string blob(std::vector<parser::RoadmapPhase> phases, std::optional<std::string> excerpt = std::nullopt) {
  parser::ProjectSnapshot snapshot;
  snapshot.project_id = "p";
  snapshot.project_name = "p";
  snapshot.next_command = "/vesk-next";
  snapshot.roadmap_phases = std::move(phases);
  snapshot.state_excerpt = std::move(excerpt);
  return parser::serialize_snapshot(snapshot);
}

// The name is derived from the number, as in "Roadmap 3", so a test can tell a roadmap name from
// the "Plan phase" of plan rows. Leaving done and total out means the roadmap gives no plan
// counts, which is not the same as giving 0.
parser::RoadmapPhase roadmap(std::string number, std::optional<std::string> milestone = std::nullopt,
                             bool completed = false, std::optional<std::uint64_t> done = std::nullopt,
                             std::optional<std::uint64_t> total = std::nullopt) {
  return {number, "Roadmap " + number, completed, std::move(milestone), done, total};
}

// The part of a phase that most tests compare at once. It leaves out completed_at, which the tests
// check separately where it matters.
struct PhaseView {
  std::string number;
  std::optional<std::string> name;
  std::int64_t done = 0, total = 0;
  bool current = false;
  friend bool operator==(const PhaseView&, const PhaseView&) = default;
};

// Keeps the order of the phases, so comparing two views also checks sorting.
std::vector<PhaseView> view(const MilestoneSummary& m) {
  std::vector<PhaseView> out;
  for (const auto& p : m.phases)
    out.push_back({p.number, p.name, p.completed_plan_count, p.total_plan_count, p.is_current});
  return out;
}

// Lets a failed comparison print readable phases such as "10/Plan phase 1/2 current" in place of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const PhaseView& v) {
  return os << v.number << "/" << v.name.value_or("<null>") << " " << v.done << "/" << v.total
            << (v.current ? " current" : "");
}

// ---- grouping -------------------------------------------------------------------------------------------------

TEST(MilestoneGrouping, NamesMatchLooselyAndNoneOnlyMatchesNone) {
  std::vector<MilestoneGroup> groups;
  // The first spelling names the group. "launch  beta" joins it despite the different case, the
  // missing hyphen and the doubled space, and groups stay in order of first appearance.
  push_into_milestone_group(groups, std::string("Launch-Beta"), {.number = "1"});
  push_into_milestone_group(groups, std::nullopt, {.number = "2"});
  push_into_milestone_group(groups, std::string("launch  beta"), {.number = "3"});
  push_into_milestone_group(groups, std::string(""), {.number = "4"});
  push_into_milestone_group(groups, std::nullopt, {.number = "5"});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "Launch-Beta");
  EXPECT_EQ(groups[0].phases.size(), 2u);
  EXPECT_EQ(groups[0].phases[1].number, "3");
  EXPECT_EQ(groups[1].name, std::nullopt);
  EXPECT_EQ(groups[1].phases.size(), 2u);
  EXPECT_EQ(groups[2].name, "");  // a named (if empty) milestone is not the unnamed one
}

TEST(MilestoneGrouping, ProgressCountsCompletePhasesAndTheFirstCurrentFraction) {
  auto summary = [](std::vector<MilestonePhase> phases) {
    return summarize_milestone_group({std::string("M"), std::move(phases)});
  };
  // Phase 1 is complete and adds 1, the current phase 2 adds 1/4, and phase 3 adds nothing, which
  // gives 1.25 of 3 phases.
  auto one_of_four = summary({{.number = "1", .completed_at = 5, .completed_plan_count = 1, .total_plan_count = 1},
                              {.number = "2", .is_current = true, .completed_plan_count = 1, .total_plan_count = 4},
                              {.number = "3", .completed_plan_count = 0, .total_plan_count = 2}});
  EXPECT_EQ(one_of_four.completed_phase_count, 1);
  EXPECT_EQ(one_of_four.phase_count, 3);
  // EXPECT_EQ compares doubles exactly, so the expected value is written as a calculation and not
  // as a rounded number.
  EXPECT_EQ(one_of_four.progress_pct, 100.0 * (1.25 / 3.0));
  EXPECT_EQ(json::Writer().number(one_of_four.progress_pct).text(), "41.66666666666667");

  // The current phase adds its full fraction, 3/3, to the one complete phase: (1 + 1) / 2 is 100
  // percent although the completed count stays at 1.
  auto both_done = summary({{.number = "1", .completed_plan_count = 2, .total_plan_count = 2},
                            {.number = "2", .is_current = true, .completed_plan_count = 3, .total_plan_count = 3}});
  EXPECT_EQ(both_done.completed_phase_count, 1);  // a current phase never counts as complete
  EXPECT_EQ(both_done.progress_pct, 100.0);

  // An unfinished phase that is not current adds nothing, even with 1 of 4 plans done.
  auto no_current = summary({{.number = "1", .completed_plan_count = 1, .total_plan_count = 4}});
  EXPECT_EQ(no_current.progress_pct, 0.0);
  // The first current phase has no plans, so its fraction is 0 and there is no division by zero.
  // The second is finished but adds nothing, since it is current too.
  auto empty_current = summary({{.number = "1", .is_current = true},
                                {.number = "2", .is_current = true, .completed_plan_count = 1, .total_plan_count = 1}});
  EXPECT_EQ(empty_current.progress_pct, 0.0);  // only the first current phase adds a fraction
}

// ---- milestones from the cache ---------------------------------------------------------------------------------

class Milestones : public ::testing::Test {
 protected:
  // Stores the one project, "p", that plan() and load() refer to. Passing nullopt as the milestone
  // leaves phases without a milestone of their own in the unnamed group.
  void project(std::string blob_text, std::optional<std::string> milestone = std::string("M1"),
               std::optional<std::string> phase = std::nullopt) {
    db.add_project({.id = "p",
                    .current_milestone_name = std::move(milestone),
                    .current_phase_number = std::move(phase),
                    .parsed_blob = std::move(blob_text)});
  }
  // A plan counts as done when completed_at is set. Passing nullopt as the phase name stands for a
  // plan that does not name its phase.
  void plan(std::string phase, std::string path, std::optional<std::int64_t> completed_at = std::nullopt,
            std::optional<std::string> phase_name = std::string("Plan phase")) {
    db.add_plan({.project_id = "p",
                 .phase_number = std::move(phase),
                 .phase_name = std::move(phase_name),
                 .plan_path = std::move(path),
                 .completed_at = completed_at});
  }
  // ASSERT_TRUE works only in functions returning void, so a failure is recorded with EXPECT_TRUE
  // and an empty list is returned. Callers therefore assert the size before they index into the
  // result.
  std::vector<MilestoneSummary> load() {
    auto m = load_project_milestones(db.db(), "p");
    EXPECT_TRUE(m) << m.error().debug();
    return m ? *m : std::vector<MilestoneSummary>{};
  }
  // The test framework builds a new fixture object for each test, so no rows carry over.
  QueryDb db;
};

TEST_F(Milestones, UnknownProject) {
  auto m = load_project_milestones(db.db(), "nobody");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), AppError::store("project not found"));
  db.add_project({.id = "p"});
  // The project "p" exists by now, so this shows that the lookup does not ignore case.
  EXPECT_FALSE(load_project_milestones(db.db(), "P"));  // ids compare byte for byte
}

TEST_F(Milestones, NothingGivesNothing) {
  project(blob({}));
  EXPECT_TRUE(load().empty());
}

TEST_F(Milestones, PlanRowsAloneFormOneMilestoneInTextOrder) {
  project(blob({}), std::nullopt, "10");
  plan("1", "a", 100);
  plan("10", "b");
  plan("10", "c", 300);
  plan("2", "d", 400);
  // This plan has no phase name, yet phase 2 keeps the one given by plan d.
  plan("2", "e", 500, std::nullopt);
  auto m = load();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].name, std::nullopt);
  // Phase numbers sort as text, which puts "10" before "2". Phase 10 is current with 1 of 2 plans
  // done and so adds 0.5 to the two complete phases.
  EXPECT_EQ(view(m[0]),
            (std::vector<PhaseView>{
                {"1", "Plan phase", 1, 1, false}, {"10", "Plan phase", 1, 2, true}, {"2", "Plan phase", 2, 2, false}}));
  EXPECT_EQ(m[0].phases[2].completed_at, 500);  // the latest, as every plan of the phase is complete
  EXPECT_EQ(m[0].phases[1].completed_at, std::nullopt);
  EXPECT_EQ(m[0].completed_phase_count, 2);
  EXPECT_EQ(m[0].progress_pct, 100.0 * ((2.0 + 0.5) / 3.0));
}

// Plans are stored under the number their front matter or folder names ("08"), caches of older versions under the
// whole front-matter text ("08-keyboard"); the roadmap and STATE.md write "8". All of them are one phase.
TEST_F(Milestones, RoadmapPhasesTakeThePlanRowsOfTheirPhase) {
  // The roadmap lists phase 1 twice to show that plan rows are used up by the first match. Phase 4
  // names no milestone.
  project(blob({roadmap("1", "Alpha"), roadmap("3", "Alpha"), roadmap("1", "Alpha"), roadmap("4")}), "M1", "3");
  plan("01", "a", 10, std::nullopt);  // a matched phase shows the roadmap's number and name
  plan("03", "b");
  plan("02", "c");
  plan("08", "d", 20);
  plan("8", "e");                // another form of phase 8: folded into it, both plans count
  plan("08-keyboard", "f", 30);  // the form an older cache holds
  auto m = load();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "Alpha");
  // Plan a went to the first phase 1, so the second has no rows left and falls back to the
  // roadmap's own 0 of 1.
  EXPECT_EQ(view(m[0]),
            (std::vector<PhaseView>{
                {"1", "Roadmap 1", 1, 1, false}, {"3", "Roadmap 3", 0, 1, true}, {"1", "Roadmap 1", 0, 1, false}}));
  EXPECT_EQ(m[0].phases[0].completed_at, 10);
  // The roadmap phase without a milestone joins the current milestone; after the roadmap, the phases known only
  // from plans follow in byte order of their stored numbers, under the first of their forms.
  EXPECT_EQ(m[1].name, "M1");
  // Plans d, e and f are stored as "08", "8" and "08-keyboard". "08" sorts first and becomes the
  // shown number, with 2 of 3 plans done.
  EXPECT_EQ(view(m[1]), (std::vector<PhaseView>{{"4", "Roadmap 4", 0, 1, false},
                                                {"02", "Plan phase", 0, 1, false},
                                                {"08", "Plan phase", 2, 3, false}}));
  EXPECT_EQ(m[1].phases[2].completed_at, std::nullopt);  // plan e is open
}

TEST_F(Milestones, APhaseOfPlansIsFinishedWhenAllItsFormsAre) {
  // The current phase is written in a third form, "08-setup", and still marks the phase made of
  // "08" and "8" as current. "80" shares the leading digit but is a phase of its own.
  project(blob({}), std::nullopt, "08-setup");
  plan("08", "a", 10);
  plan("8", "b", 30, std::nullopt);
  plan("80", "c", 20);
  auto m = load();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(view(m[0]), (std::vector<PhaseView>{{"08", "Plan phase", 2, 2, true}, {"80", "Plan phase", 1, 1, false}}));
  // The later of 10 and 30, taken across both forms.
  EXPECT_EQ(m[0].phases[0].completed_at, 30);
  // Both phases are finished, but "08" is current, so just "80" counts.
  EXPECT_EQ(m[0].completed_phase_count, 1);
}

TEST_F(Milestones, RoadmapCountsWhenNoPlanRowMatches) {
  // Without plan rows, a missing done count is 1 for a completed phase and else 0, and a missing
  // total is 1. A total of 0 is raised to 1 (phase 5), and done is cut to the total, so 5 of 3
  // becomes 3 of 3 (phase 4).
  project(blob({roadmap("1", "M", true), roadmap("2", "M", false), roadmap("3", "M", true, std::nullopt, 3),
                roadmap("4", "M", false, 5, 3), roadmap("5", "M", true, std::nullopt, 0)}));
  auto m = load();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(view(m[0]), (std::vector<PhaseView>{{"1", "Roadmap 1", 1, 1, false},
                                                {"2", "Roadmap 2", 0, 1, false},
                                                {"3", "Roadmap 3", 1, 3, false},
                                                {"4", "Roadmap 4", 3, 3, false},
                                                {"5", "Roadmap 5", 1, 1, false}}));
  // Phases 1, 4 and 5 count. The plan counts decide, not the roadmap's flag: phase 3 is flagged as
  // completed but stands at 1 of 3, while phase 4 is not flagged and stands at 3 of 3.
  EXPECT_EQ(m[0].completed_phase_count, 3);
}

TEST_F(Milestones, MilestoneNamesGroupLooselyAndUnnamedPhasesUseTheCurrentMilestone) {
  // Phase 3 rejoins the first group although phase 2 comes between them. With no current milestone
  // to fall back on, phase 2 stays unnamed.
  project(blob({roadmap("1", "Launch-Beta"), roadmap("2"), roadmap("3", "launch  beta")}), std::nullopt);
  auto m = load();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "Launch-Beta");
  EXPECT_EQ(m[0].phase_count, 2);
  EXPECT_EQ(m[1].name, std::nullopt);
  EXPECT_EQ(m[1].phases[0].number, "2");
}

TEST_F(Milestones, JsonForm) {
  project(blob({roadmap("1", "M", true)}), "M", "1");
  auto m = load();
  // The only phase is current and done, so progress is 100.0 while completedPhaseCount is 0.
  // completedAt is null because completion times come from plan rows, and there are none.
  EXPECT_EQ(to_json(m),
            R"([{"name":"M","progressPct":100.0,"phaseCount":1,"completedPhaseCount":0,"phases":[{"number":"1",)"
            R"("name":"Roadmap 1","isCurrent":true,"completedAt":null,"completedPlanCount":1,"totalPlanCount":1}]}])");
}

TEST_F(Milestones, ABadSnapshotFailsEvenWithPlanRows) {
  project("{not json");
  // A usable plan row is present, so the failure shows that the loader does not fall back to plans
  // when the roadmap cannot be read.
  plan("1", "a");
  auto m = load_project_milestones(db.db(), "p");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), AppError::Kind::Store);
  EXPECT_NE(m.error().message().find("line 1 column"), std::string::npos) << m.error().message();
}

// ---- phase panel ------------------------------------------------------------------------------------------------

class PhasePanelTest : public ::testing::Test {
 protected:
  QueryDb db;
};

TEST_F(PhasePanelTest, NoCurrentPhase) {
  db.add_project({.id = "p",
                  .current_phase_name = "Kept",
                  .parsed_blob = blob({}, "Phase: 2 of 5"),
                  .planning_path = "/w/p/.planning"});
  // With no current phase this plan belongs to nothing shown: the counts stay 0 and planPath null,
  // while the stored phase name and the state excerpt are still passed on.
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "a"});
  auto panel = load_phase_panel(db.db(), "p");
  ASSERT_TRUE(panel) << panel.error().debug();
  EXPECT_EQ(panel->to_json(),
            R"({"phaseNumber":null,"phaseName":"Kept","planPath":null,"statePath":"/w/p/.planning/STATE.md",)"
            R"("stateExcerpt":"Phase: 2 of 5","completedItemCount":0,"totalItemCount":0,"items":[]})");
}

TEST_F(PhasePanelTest, ChecklistItemsOfTheCurrentPhase) {
  db.add_project({.id = "p", .current_phase_number = "2", .parsed_blob = blob({})});
  // Plan 02 is inserted before plan 01, so the expected item order has to come from sorting by
  // plan number, then by position within the plan.
  db.add_plan({.project_id = "p", .phase_number = "2", .plan_number = "02", .plan_path = "p2"});
  db.add_plan({.project_id = "p", .phase_number = "2", .plan_number = "01", .plan_path = "p1"});
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_number = "01", .plan_path = "other"});
  db.add_item("p", "p2", 0, "two-a", true, 7);
  db.add_item("p", "p2", 1, "two-b", false, 8);
  db.add_item("p", "p1", 0, "one-a", true, 3);
  db.add_item("p", "p1", 1, "one-b", true, 4);
  db.add_item("p", "p1", 2, "one-c", true, 5);
  db.add_item("p", "other", 0, "elsewhere", false, 1);
  auto panel = load_phase_panel(db.db(), "p");
  ASSERT_TRUE(panel) << panel.error().debug();
  // Three done items in p1 and one in p2, out of five. The open item of phase 1 is in neither
  // count.
  EXPECT_EQ(panel->completed_item_count, 4);
  EXPECT_EQ(panel->total_item_count, 5);
  EXPECT_EQ(panel->plan_path, "p1");
  std::vector<std::string> texts;
  for (const auto& i : panel->items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one-a", "one-b", "one-c", "two-a", "two-b"}));
  EXPECT_EQ(panel->items[0], (PhasePanelItem{"p1", 0, "one-a", true, 3}));
  EXPECT_EQ(panel->state_excerpt, std::nullopt);
}

TEST_F(PhasePanelTest, WithoutItemsThePlansAreCounted) {
  db.add_project({.id = "p", .current_phase_number = "2", .parsed_blob = blob({})});
  // Neither plan has checklist items, so plans are counted in their place: this one is done, the
  // next is open, giving 1 of 2.
  db.add_plan({.project_id = "p", .phase_number = "2", .plan_number = "01", .plan_path = "z", .completed_at = 9});
  db.add_plan({.project_id = "p", .phase_number = "2", .plan_number = "01", .plan_path = "b"});
  auto panel = load_phase_panel(db.db(), "p");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->completed_item_count, 1);
  EXPECT_EQ(panel->total_item_count, 2);
  EXPECT_EQ(panel->plan_path, "b");  // by plan number, then plan path
}

TEST_F(PhasePanelTest, PlansOfTheCurrentPhaseInAnyFormAndPathsAreJoinedAsStored) {
  db.add_project({.id = "p", .current_phase_number = "3", .parsed_blob = blob({}), .planning_path = "/w/p/.planning/"});
  db.add_plan({.project_id = "p", .phase_number = "03", .plan_number = "02", .plan_path = "a"});
  db.add_plan({.project_id = "p", .phase_number = "3-setup", .plan_number = "01", .plan_path = "b"});
  // Plan number "00" would sort first, so a wrong match of "30" with phase 3 would show up in the
  // plan path as well as in the items.
  db.add_plan({.project_id = "p", .phase_number = "30", .plan_number = "00", .plan_path = "c"});
  db.add_item("p", "a", 0, "x", true, 1);
  db.add_item("p", "b", 0, "y", false, 2);
  db.add_item("p", "c", 0, "elsewhere", false, 3);
  auto panel = load_phase_panel(db.db(), "p");
  ASSERT_TRUE(panel) << panel.error().debug();
  std::vector<std::string> texts;
  for (const auto& i : panel->items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(panel->completed_item_count, 1);
  EXPECT_EQ(panel->total_item_count, 2);
  EXPECT_EQ(panel->plan_path, "b");
  // The number is shown as the project row has it, not in the form of a matching plan.
  EXPECT_EQ(panel->phase_number, "3");
  // "/STATE.md" is appended to the stored path as it is, so a trailing slash there gives a double
  // one.
  EXPECT_EQ(panel->state_path, "/w/p/.planning//STATE.md");
  EXPECT_EQ(first_plan_path_of_phase(db.db(), "p", std::string("03")).value(), "b");
  // A phase without plans, or no phase at all, is a successful answer with no path; value() would
  // throw if the call had failed.
  EXPECT_EQ(first_plan_path_of_phase(db.db(), "p", std::string("7")).value(), std::nullopt);
  EXPECT_EQ(first_plan_path_of_phase(db.db(), "p", std::nullopt).value(), std::nullopt);
}

TEST_F(PhasePanelTest, ACurrentPhaseWithoutPlansCountsNothing) {
  db.add_project({.id = "p", .current_phase_number = "5", .parsed_blob = blob({})});
  // The plan is complete, so taking 05.1 for phase 5 would show as 1 of 1 instead of 0 of 0.
  db.add_plan({.project_id = "p", .phase_number = "05.1", .plan_path = "a", .completed_at = 1});
  auto panel = load_phase_panel(db.db(), "p");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->items.empty());
  EXPECT_EQ(panel->completed_item_count, 0);
  EXPECT_EQ(panel->total_item_count, 0);
  EXPECT_EQ(panel->plan_path, std::nullopt);
}

TEST_F(PhasePanelTest, UnknownProjectAndBadSnapshot) {
  auto missing = load_phase_panel(db.db(), "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::store("project not found"));
  // Valid JSON, but an array where a snapshot object is needed, so the panel fails just as it
  // would on a syntax error.
  db.add_project({.id = "p", .parsed_blob = "[]"});
  auto bad = load_phase_panel(db.db(), "p");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Store);
}

}  // namespace
}  // namespace vesk::queries::project_detail
