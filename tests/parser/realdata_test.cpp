// The parsers on four real `.planning` folders (read in place from the shared real-data folder): every markdown
// file goes through every parser without a crash, and figures read off the files by hand come out right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parser/milestones.h"
#include "parser/plan.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "parser/text.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::parser {
namespace {

namespace fs = std::filesystem;

// Runs the roadmap, milestone, state and plan parsers over planning folders on disk. One test
// walks the whole tree and ties success to valid UTF-8; the others open single files through read
// and compare names, counts and line numbers with fixed figures. The fixture's SetUp runs before
// each of them, so the check for the data comes before the first file access. The expected figures
// belong to the folder's present content and must change along with it.
fs::path planning_root() {
  return vesk::testing::realdata_dir() / "planning";
}

// Takes a path relative to the planning root, so the tests name files by project folder.
std::string read(const fs::path& rel) {
  return vesk::testing::read_file(planning_root() / rel);
}

// The size test must come first: for a shorter string the unsigned subtraction would wrap round
// and compare would throw.
bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tests that read the folder must use this fixture. A skip or fatal failure raised in SetUp keeps
// the test body from running.
class RealPlanning : public ::testing::Test {
 protected:
  void SetUp() override { VESK_NEEDS_REALDATA(); }
};

TEST_F(RealPlanning, EveryFileParsesOrFailsWithAParserError) {
  // The counters prove that the walk found files; over an empty folder the checks inside the loop
  // would all pass unseen.
  std::size_t roadmaps = 0, states = 0, plans = 0, markdown = 0;
  for (const auto& entry : fs::recursive_directory_iterator(planning_root())) {
    // The walk also yields directories and files of other types, which are passed over before
    // anything is read.
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    const std::string name = entry.path().filename().string();
    const std::string bytes = vesk::testing::read_file(entry.path());
    ++markdown;
    // Whatever the file is, no parser may crash on it; the planning files themselves must read.
    auto roadmap = roadmap::parse_roadmap(bytes);
    auto milestones = roadmap::parse_milestone_list(bytes);
    auto state = state::parse_state(bytes);
    auto plan = plan::parse_plan(bytes);
    // validate_utf8 serves as the reference: the roadmap, milestone and plan parsers must succeed
    // exactly when the bytes are valid, whatever the markdown contains.
    const bool utf8 = validate_utf8(bytes).has_value();
    EXPECT_EQ(roadmap.has_value(), utf8) << entry.path();
    EXPECT_EQ(milestones.has_value(), utf8) << entry.path();
    EXPECT_EQ(plan.has_value(), utf8) << entry.path();
    if (utf8) {
      // Even a file that names no milestone gives one entry, the default.
      EXPECT_FALSE(milestones->empty());
      (void)state::current_position_excerpt(bytes, 20, 2048);
    }
    // The suffix match also takes in prefixed names such as those of archived roadmaps. In this
    // branch and the next two invalid UTF-8 is no excuse: a planning file has to parse.
    if (ends_with(name, "ROADMAP.md") || name == "MILESTONES.md") {
      ++roadmaps;
      EXPECT_TRUE(roadmap.has_value()) << entry.path();
    } else if (name == "STATE.md") {
      ++states;
      EXPECT_TRUE(state.has_value()) << entry.path() << ": " << state.error().message();
    } else if (name == "PLAN.md" || ends_with(name, "-PLAN.md")) {
      ++plans;
      EXPECT_TRUE(plan.has_value()) << entry.path();
    }
  }
  // Lower bounds let the folder gain files, whereas the number of STATE.md files is exact.
  EXPECT_GE(markdown, 400u);
  EXPECT_GE(roadmaps, 6u);
  EXPECT_EQ(states, 4u);
  EXPECT_GE(plans, 100u);
}

TEST_F(RealPlanning, FinishedProjectRoadmapAndState) {
  auto roadmap = roadmap::parse_roadmap(read("schedoodle/.planning/ROADMAP.md"));
  ASSERT_TRUE(roadmap);
  // Fatal, because the loop and the checks after it index up to 18.
  ASSERT_EQ(roadmap->phases.size(), 19u);
  // Phases keep document order, and numbers are strings that start at 1 while the index starts at
  // 0.
  for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(roadmap->phases[i].number, std::to_string(i + 1));
  EXPECT_EQ(roadmap->phases[0].name, "Foundation and Schema");
  EXPECT_EQ(roadmap->phases[18].name, "Expand Eval Suite");
  // Only phases 1-5 have checkbox lines, 2-4 of them ticked.
  EXPECT_EQ(roadmap->progress, (roadmap::RoadmapProgress{"roadmapPhaseCheckboxes", 5, 3, 60}));
  // Index 1 is phase 2, and index 8 further down is phase 9, which is still open with one plan of
  // three done.
  EXPECT_TRUE(roadmap->phases[1].completed);
  EXPECT_EQ(roadmap->phases[1].completed_plan_count, 2u);
  EXPECT_EQ(roadmap->phases[1].total_plan_count, 2u);
  EXPECT_FALSE(roadmap->phases[8].completed);
  EXPECT_EQ(roadmap->phases[8].completed_plan_count, 1u);  // "**Plans:** 1/3 plans executed"
  EXPECT_EQ(roadmap->phases[8].total_plan_count, 3u);

  auto state = state::parse_state(read("schedoodle/.planning/STATE.md"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->milestone, (MilestoneIdentity{1, "milestone"}));  // front matter milestone_name
  EXPECT_EQ(state->phase, (PhaseIdentity{"19", "Expand Eval Suite"}));
  EXPECT_EQ(state->status, "Complete");
  EXPECT_EQ(state->next_command, "/vesk-execute-phase 19");
  // The progress record exists although total_phases is not a key it knows: an unknown key costs
  // only its own field.
  ASSERT_TRUE(state->progress);
  EXPECT_EQ(state->progress->percent, 100);
  EXPECT_EQ(state->progress->total_phases, std::nullopt);  // the file writes total_phases, not totalPhases
}

// A state between milestones: the phase line holds words instead of a number, so the phase stays
// empty while milestone, status and next command are still read.
TEST_F(RealPlanning, ArchivedMilestoneState) {
  auto state = state::parse_state(read("BS2BG/.planning/STATE.md"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->milestone, (MilestoneIdentity{1, "MVP"}));
  EXPECT_EQ(state->phase, std::nullopt);  // "Phase: Next milestone planning"
  EXPECT_EQ(state->next_command, "/vesk-next");
  EXPECT_EQ(state->status, "v1.0 archived; awaiting fresh requirements");
  auto milestones = roadmap::parse_milestone_list(read("BS2BG/.planning/MILESTONES.md"));
  ASSERT_TRUE(milestones);
  EXPECT_EQ(milestones->size(), 6u);
}

// With no front matter the phase, status and next command are found in the body, while milestone
// and progress stay empty.
TEST_F(RealPlanning, StateWithoutFrontMatter) {
  const std::string text = read("wp-sudo/.planning/STATE.md");
  auto state = state::parse_state(text);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, (PhaseIdentity{"8", "Keyboard Navigation + Admin Bar Interaction E2E"}));
  EXPECT_EQ(state->milestone, std::nullopt);
  EXPECT_EQ(state->progress, std::nullopt);
  // value_or turns a missing status into an empty string, which fails the prefix check instead of
  // being dereferenced.
  EXPECT_EQ(state->status.value_or("").rfind("ALL COMPLETE", 0), 0u);
  EXPECT_EQ(state->next_command, "/vesk-execute-phase 8");
  const std::string excerpt = state::current_position_excerpt(text, 20, 2048);
  EXPECT_NE(excerpt.find("Phase: 8 (Keyboard Navigation"), std::string::npos) << excerpt;
  // The last argument caps the excerpt, here at 2048 bytes.
  EXPECT_LE(excerpt.size(), 2048u);

  auto milestones = roadmap::parse_milestone_list(read("wp-sudo/.planning/MILESTONES.md"));
  ASSERT_TRUE(milestones);
  EXPECT_EQ(milestones->size(), 8u);
  // In MILESTONES.md any bullet can name a milestone, so the first entry is the text of a change
  // rather than a version title.
  EXPECT_EQ(milestones->front(),
            (MilestoneIdentity{1, "Request stash redaction (passwords no longer stored in transients)"}));
}

// The case with nothing done: four open checkboxes give 0 percent, yet a planned total of two is
// already known for the fourth phase.
TEST_F(RealPlanning, JustInitialisedProject) {
  auto roadmap = roadmap::parse_roadmap(read("photophore/.planning/ROADMAP.md"));
  ASSERT_TRUE(roadmap);
  ASSERT_EQ(roadmap->phases.size(), 4u);
  EXPECT_EQ(roadmap->progress, (roadmap::RoadmapProgress{"roadmapPhaseCheckboxes", 4, 0, 0}));
  EXPECT_EQ(roadmap->phases[3].total_plan_count, 2u);
  const std::string text = read("photophore/.planning/STATE.md");
  auto state = state::parse_state(text);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase->number, "1");
  EXPECT_EQ(state->status, "Ready to plan");
  // The excerpt begins at the phase line itself, without the heading or text before it.
  EXPECT_EQ(state::current_position_excerpt(text, 20, 2048).rfind("Phase: 1 of 4", 0), 0u);
}

// Covers one plan with all its parts: the zero of 02 is kept, and the text phase passes unchanged.
TEST_F(RealPlanning, PlanWithChecklistAndTasks) {
  auto plan = plan::parse_plan(read("wp-sudo/.planning/phases/08-keyboard-admin-bar/08-02-PLAN.md"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->phase, "08-keyboard-admin-bar");
  EXPECT_EQ(plan->plan, "02");
  EXPECT_EQ(plan->plan_type, "execute");
  ASSERT_EQ(plan->items.size(), 2u);
  EXPECT_EQ(plan->items[0].line_no, 177u);
  EXPECT_EQ(plan->items[1].line_no, 178u);
  EXPECT_TRUE(plan->items[0].checked && plan->items[1].checked);
  EXPECT_EQ(plan->items[0].text, "08-01-PLAN.md \xE2\x80\x94 Keyboard navigation + shortcut tests (KEYB-01-04)");
  ASSERT_EQ(plan->tasks.size(), 2u);
  EXPECT_EQ(plan->tasks[1].name, "Task 2: Run full E2E suite and update planning docs");
  // Only the presence of done text is required, not its wording.
  EXPECT_TRUE(plan->tasks[1].done);
}

}  // namespace
}  // namespace vesk::parser
