// Markdown flattening, milestone lists and ROADMAP.md phases, plan counts and checkbox progress.
#include "parser/roadmap.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/milestones.h"

namespace vesk::parser::roadmap {
namespace {

using Lines = std::vector<std::string>;

// Follows a roadmap from markdown to record: the document is flattened to plain lines, small
// parsers recognise milestones, phases, checkboxes and plan counts on single lines, and
// parse_roadmap joins them. The early tests call the line functions directly, the later ones pass
// whole documents through this helper. Flattening decides much of the outcome, since headings of
// different levels come out with one mark and quotes lose theirs. When a whole-document test
// fails, the flattened lines are therefore the first thing to look at.
ParsedRoadmap roadmap(std::string_view text) {
  auto r = parse_roadmap(text);
  EXPECT_TRUE(r.has_value());
  return r ? *r : ParsedRoadmap{};
}

// Builds an expected phase. Milestone and both plan counts default to absent, which is not the
// same as a count of 0.
RoadmapPhase phase(std::string number, std::string name, bool completed, std::optional<std::string> milestone = {},
                   std::optional<std::uint64_t> done = {}, std::optional<std::uint64_t> total = {}) {
  return RoadmapPhase{std::move(number), std::move(name), completed, std::move(milestone), done, total};
}

// The line parsers depend on these marks. A heading of level one or two, or an underlined one,
// starts with a single #, and numbered items become dashes like bullets. Soft and hard breaks both
// end a line, table cells run together without a separator, and quote marks vanish. Typographic
// replacement turns -- into an en dash and --- into an em dash, which matters later because only
// the em dash ends a milestone name.
TEST(MarkdownLines, FlattensBlocksWithTheirMarks) {
  struct Case {
    std::string markdown;
    Lines lines;
  };
  const Case cases[] = {
      {"# Title\n\nSome **bold** and _em_ text with [a link](http://x) and `code`.\n",
       {"# Title", "Some bold and em text with a link and code."}},
      {"Setext\n======\n\n- one\n- two\n  1. nested\n", {"# Setext", "- one", "- two", "- nested"}},
      {"- [x] done\n- [X] Done\n- [ ] open\n", {"- [x] done", "- [x] Done", "- [ ] open"}},
      {"a -- b --- c... \"q\"\n", {"a \xE2\x80\x93 b \xE2\x80\x94 c\xE2\x80\xA6 \xE2\x80\x9Cq\xE2\x80\x9D"}},
      {"line one\nline two  \nthree\n", {"line one", "line two", "three"}},
      {"<details>\n<summary>**MVP**</summary>\n\n- a\n</details>\n",
       {"<details>", "<summary>**MVP**</summary>", "- a", "</details>"}},
      {"| Phase | Status |\n|---|---|\n| 1 | done |\n", {"PhaseStatus1done"}},
      {"```\n# install\n```\n", {"# install"}},
      {"> Phase 1: Setup\n", {"Phase 1: Setup"}},
      {"&amp; \\*x\\* ~~gone~~\n", {"& *x* gone"}},
      {"Text[^1]\n\n[^1]: The note.\n", {"Text", "The note."}},
      {"## Heading {#id .cls}\n", {"# Heading"}},
      {"\xC2\xA0 padded \xE3\x80\x80\n", {"padded"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_lines(c.markdown), c.lines) << c.markdown;
}

// Front matter disappears only if its YAML can be read. Otherwise the fences go and the lines
// between them stay as text, and a +++ block is kept in the same way.
TEST(MarkdownLines, DropsReadableFrontMatterAndKeepsBrokenOne) {
  EXPECT_EQ(markdown_lines("---\ntitle: x\n---\n# Head\n"), (Lines{"# Head"}));
  EXPECT_EQ(markdown_lines("---\ntitle: [x\n---\n# Head\n"), (Lines{"title: [x", "# Head"}));
  EXPECT_EQ(markdown_lines("+++\ntitle = 1\n+++\nbody\n"), (Lines{"title = 1", "body"}));
}

// Both line ends work, since the CR is trimmed along with blanks and tabs, and lines left empty
// are dropped.
TEST(CollectLines, SplitsTrimsAndDropsEmpty) {
  EXPECT_EQ(collect_lines(" a \r\n\n\tb\r\n \n"), (Lines{"a", "b"}));
}

// A bullet or a "Milestone:" label gives a name, which ends at an em dash but not at a hyphen.
// Bold and italic marks are removed. Leading check and cross signs are stripped as one unbroken
// run: two adjacent ones go, but a blank between them saves the second. The construction sign is
// not in that set, and a checkbox stays part of the name. If nothing remains, there is no
// milestone.
TEST(Milestones, ReadsBulletAndLabelLines) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"- \xE2\x9C\x85 **MVP release** \xE2\x80\x94 Phases 1-4 (shipped)", "MVP release"},
      {"- \xE2\x9D\x8C Cancelled idea", "Cancelled idea"},
      {"- \xF0\x9F\x9A\xA7 Beta - Phases 5-6", "\xF0\x9F\x9A\xA7 Beta - Phases 5-6"},
      {"- \xE2\x9C\x85\xE2\x9C\x85 Twice", "Twice"},
      {"- \xE2\x9C\x85 \xE2\x9C\x85 Twice", "\xE2\x9C\x85 Twice"},
      {"- [x] Phase 1: Foundation", "[x] Phase 1: Foundation"},
      {"Milestone: Launch \xE2\x80\x94 summer", "Launch"},
      {"**Milestone:** *v2*", "v2"},
      {"Milestone:", std::nullopt},
      {"Milestones: 3", std::nullopt},
      {"- **", std::nullopt},
      {"-", std::nullopt},
      {"Plain paragraph", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_milestone_line(c.line), c.name) << c.line;
}

// Numbers start at 1 in document order, and a text without any milestone gives the single default
// entry. In the third case --- becomes an em dash and cuts the name to Alpha, while -- becomes an
// en dash and stays inside it.
TEST(Milestones, ListsInDocumentOrderWithDefault) {
  using M = std::vector<MilestoneIdentity>;
  EXPECT_EQ(*parse_milestone_list(""), (M{{1, "Milestone"}}));
  EXPECT_EQ(*parse_milestone_list("# Milestones\n\nJust prose.\n"), (M{{1, "Milestone"}}));
  EXPECT_EQ(*parse_milestone_list("- Alpha --- first cut\n\ntext\n\n- Alpha -- first cut\n\nMilestone: Gamma\n"),
            (M{{1, "Alpha"}, {2, "Alpha \xE2\x80\x93 first cut"}, {3, "Gamma"}}));
  // "- ok" and its newline take five bytes, so the bad byte has index 5; 0x28 cannot continue the
  // sequence that 0xC3 opens.
  auto bad = parse_milestone_list("- ok\n\xC3\x28");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid utf-8 sequence of 1 bytes from index 5");
}

// In a roadmap only the bullets of a milestone section name milestones; the "Milestone:" labels count anywhere.
// (MILESTONES.md, above, still takes every bullet.)
TEST(Milestones, RoadmapBulletsCountOnlyUnderAMilestoneHeading) {
  using M = std::vector<MilestoneIdentity>;
  // Keeps only the milestones of a roadmap and dereferences without a check, so it may be given
  // only valid UTF-8.
  auto milestones = [](std::string_view text) { return parse_roadmap(text)->milestones; };
  // The word milestone inside a bullet is not enough: this one stands under Phases, so only the
  // default remains.
  EXPECT_EQ(milestones("# Roadmap: X\n\n## Phases\n\n- Integer phases (1, 2): Planned milestone work\n"
                       "- [ ] **Phase 1: A** - a\n\n## Progress\n\n- nothing\n"),
            (M{{1, "Milestone"}}));
  // Singular and lower-case headings open a section too, and numbering runs on across sections,
  // with the label taking the next number.
  EXPECT_EQ(milestones("# Roadmap\n\n## Milestones\n\n- \xE2\x9C\x85 **v1.0 MVP** \xE2\x80\x94 shipped\n"
                       "- v1.1 Beta\n\n## Phases\n\n- [ ] Phase 1: A\n\n## milestone v2.0\n\n- Later\n"
                       "\nMilestone: Labelled\n"),
            (M{{1, "v1.0 MVP"}, {2, "v1.1 Beta"}, {3, "Later"}, {4, "Labelled"}}));
  // Any heading ends the section, also a deeper one; a label counts before any heading.
  EXPECT_EQ(
      milestones("**Milestone:** v2.14 \xE2\x80\x94 E2E\n\n## Milestones\n\n- One\n\n### Phase 1: A\n\n- Criterion\n"),
      (M{{1, "v2.14"}, {2, "One"}}));
  // A "Milestones" heading as the very last line opens an empty section.
  EXPECT_EQ(milestones("# Roadmap\n\n- [ ] Phase 1: A\n\n## Milestones"), (M{{1, "Milestone"}}));
  EXPECT_EQ(milestones("## Milestones\n"), (M{{1, "Milestone"}}));
  // The collector takes lines that are already flattened, and its heading match ignores case.
  EXPECT_EQ(collect_roadmap_milestones({"- Outside", "# MILESTONES", "- Inside", "# Other", "- Not"}),
            (M{{1, "Inside"}}));
}

// The number is the word after exactly one blank and must contain a digit, so Details and
// Numbering are refused but PH-1 passes. The name follows the colon and ends at a closing bold
// mark, a spaced hyphen or a bracketed remark; without a colon it is empty, as in "Phase 3 -
// Setup".
TEST(PhaseLines, ParseTitlesHeadingsAndCheckboxes) {
  using P = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_phase_title("Phase 2.1: Hotfix (INSERTED)"), (P{{"2.1", "Hotfix"}}));
  EXPECT_EQ(parse_phase_title("Phase 4: API** - REST endpoints"), (P{{"4", "API"}}));
  EXPECT_EQ(parse_phase_title("Phase 3 - Setup"), (P{{"3", ""}}));
  EXPECT_EQ(parse_phase_title("Phase 02.1-auth: X - Y"), (P{{"02.1-auth", "X"}}));
  EXPECT_EQ(parse_phase_title("Phase : X"), std::nullopt);
  EXPECT_EQ(parse_phase_title("Phase  1"), std::nullopt);
  EXPECT_EQ(parse_phase_title("phase 1: x"), std::nullopt);
  EXPECT_EQ(parse_phase_title("Phase "), std::nullopt);
  EXPECT_EQ(parse_phase_title("Phase PH-1: Prefixed"), (P{{"PH-1", "Prefixed"}}));
  EXPECT_EQ(parse_phase_title("Phase Details"), std::nullopt);
  EXPECT_EQ(parse_phase_title("Phase Numbering:"), std::nullopt);

  // The heading parser accepts any # marks or none, so a bare prose line is a phase too; a leading
  // dash rules the line out.
  EXPECT_EQ(parse_phase_heading_line("  ### Phase 1: Setup "), phase("1", "Setup", false));
  EXPECT_EQ(parse_phase_heading_line("Phase 2: Build"), phase("2", "Build", false));
  EXPECT_EQ(parse_phase_heading_line("- Phase 2: Build"), std::nullopt);

  // Blanks inside the brackets are ignored, and only an x in either case ticks the box, so ~ reads
  // as open. The closing bracket and the blank after the dash are required.
  EXPECT_EQ(parse_phase_checkbox_line("- [x] **Phase 1: Setup** - scaffolding"), phase("1", "Setup", true));
  EXPECT_EQ(parse_phase_checkbox_line("- [ X ] Phase 1: A"), phase("1", "A", true));
  EXPECT_EQ(parse_phase_checkbox_line("- [~] Phase 1: A"), phase("1", "A", false));
  EXPECT_EQ(parse_phase_checkbox_line("- [x Phase 1: A"), std::nullopt);
  EXPECT_EQ(parse_phase_checkbox_line("-[x] Phase 1: A"), std::nullopt);
}

// The line must mention plans in some form. Two numbers joined by a slash are progress; otherwise
// the first usable number is the total. Blanks around the slash break the pair, so "2 / 3" gives a
// total of 2, and "Phase 3: Plan review" counts as three plans. Twenty nines overflow 64 bits and
// are passed over for the 7.
TEST(PlanCounts, ReadsProgressAndTotals) {
  using K = PlanCount::Kind;
  struct Case {
    std::string_view line;
    std::optional<PlanCount> count;
  };
  for (auto c :
       {Case{"Plans: 2/3 plans complete", PlanCount{K::Progress, 2, 3}},
        Case{"Plans: 3 plans", PlanCount{K::Total, 0, 3}}, Case{"Plans: TBD", std::nullopt},
        Case{"Plans: 2 / 3", PlanCount{K::Total, 0, 2}}, Case{"Phase 3: Plan review", PlanCount{K::Total, 0, 3}},
        Case{"- [ ] Phase 5: API (1/4 plans)", PlanCount{K::Progress, 1, 4}}, Case{"3 items", std::nullopt},
        Case{"PLANS 99999999999999999999 7", PlanCount{K::Total, 0, 7}}})
    EXPECT_EQ(parse_plan_count(c.line), c.count) << c.line;
}

// With no checkboxes the percentage is 0, so the total must not be used as a divisor unchecked.
TEST(Roadmap, EmptyDocument) {
  ParsedRoadmap r = roadmap("");
  EXPECT_EQ(r.milestones, (std::vector<MilestoneIdentity>{{1, "Milestone"}}));
  EXPECT_TRUE(r.phases.empty());
  EXPECT_EQ(r.progress, (RoadmapProgress{"roadmapPhaseCheckboxes", 0, 0, 0}));
}

// The heading puts the phase in the list and the checkbox only says whether it is done; together
// they give one entry, not two.
TEST(Roadmap, HeadingPhasesTakeCompletionFromCheckboxes) {
  ParsedRoadmap r = roadmap("# Roadmap\n\n- [x] **Phase 1: Setup** - scaffolding\n\n### Phase 1: Setup\n");
  EXPECT_EQ(r.phases, (std::vector<RoadmapPhase>{phase("1", "Setup", true)}));
  EXPECT_EQ(r.progress.total_phases, 1u);
  EXPECT_EQ(r.progress.percent, 100);
}

// Without phase headings the checkboxes form the list themselves, and the heading above them,
// Phases, becomes their milestone name. One of two ticked gives 50 percent.
TEST(Roadmap, CheckboxPhasesStandInWithoutHeadings) {
  ParsedRoadmap r = roadmap("## Phases\n\n- [x] Phase 1: A\n- [ ] Phase 2: B\n");
  EXPECT_EQ(r.phases, (std::vector<RoadmapPhase>{phase("1", "A", true, "Phases"), phase("2", "B", false, "Phases")}));
  EXPECT_EQ(r.progress, (RoadmapProgress{"roadmapPhaseCheckboxes", 2, 1, 50}));
}

// Checkbox 1 completes heading 01, so leading zeros do not matter when matching. Phase 7 has no
// heading and is not listed, but still counts in the progress: one of two.
TEST(Roadmap, CheckboxWithoutHeadingCountsButIsNotListed) {
  ParsedRoadmap r = roadmap("- [x] Phase 1: A\n- [ ] Phase 7: Z\n\n## Phase 01: A\n");
  EXPECT_EQ(r.phases, (std::vector<RoadmapPhase>{phase("01", "A", true)}));
  EXPECT_EQ(r.progress.total_phases, 2u);
  EXPECT_EQ(r.progress.percent, 50);
}

// Two boxes for one phase contradict each other. With a heading the later box decides; without one
// both are listed and counted separately.
TEST(Roadmap, LaterCheckboxOfAPhaseWins) {
  const std::string boxes = "- [x] Phase 2: B\n- [ ] Phase 2: B\n";
  EXPECT_FALSE(roadmap(boxes + "\n## Phase 2: B\n").phases.at(0).completed);
  ParsedRoadmap only_boxes = roadmap(boxes);
  ASSERT_EQ(only_boxes.phases.size(), 2u);
  EXPECT_TRUE(only_boxes.phases[0].completed);
  EXPECT_FALSE(only_boxes.phases[1].completed);
  EXPECT_EQ(only_boxes.progress.completed_phases, 1u);
  // Numbers are not compared as decimals: 2.1 and 2.10 are different phases, so the tick does not
  // carry over.
  EXPECT_EQ(roadmap("- [x] Phase 2.1: A\n\n## Phase 2.10: B\n").phases.at(0).completed, false);
}

// The count before the first phase heading belongs to no phase and is dropped. Phases 1 and 2 both
// have the line "3 plans", but the ticked one ends at 3 of 3 while the open one has a total and no
// done count. The empty "Plans:" line does not erase the earlier total, and phase 3 takes 1 and 4
// from its fraction.
TEST(Roadmap, PlanCountsAttachToTheCurrentPhase) {
  ParsedRoadmap r = roadmap(
      "Plans: 9 plans\n\n"
      "- [x] Phase 1: Done\n- [ ] Phase 2: Open\n- [ ] Phase 3: Counted\n\n"
      "## Phase 1: Done\n\n**Plans**: 2/3 plans\n\nPlans: 3 plans\n\n"
      "## Phase 2: Open\n\nPlans: 3 plans\n\nPlans:\n\n"
      "## Phase 3: Counted\n\n**Plans:** 1/4\n");
  EXPECT_EQ(r.phases,
            (std::vector<RoadmapPhase>{phase("1", "Done", true, {}, 3, 3), phase("2", "Open", false, {}, {}, 3),
                                       phase("3", "Counted", false, {}, 1, 4)}));
}

// A phase takes the milestone of the summary or heading above it, and after the closing details
// tag phase 2 has none. A bare Roadmap heading names no milestone, but "Roadmap: Demo" does. The
// MVP name is cut before its bracket, which also removes the closing tag; Beta has nothing to cut
// at and keeps it. In Next the sign is stripped but its variation selector remains.
TEST(Roadmap, MilestonesFromHeadingsAndSummaries) {
  ParsedRoadmap r = roadmap(
      "# Roadmap\n\n# ROADMAP overview\n\n"
      "<details>\n<summary>\xE2\x9C\x85 MVP (Phases 1-4) \xE2\x80\x94 SHIPPED</summary>\n\n"
      "- [x] Phase 1: A\n</details>\n\n"
      "- [ ] Phase 2: B\n\n"
      "<details>\n<summary>Beta</summary>\n\n- [ ] Phase 3: C\n</details>\n\n"
      "# Roadmap: Demo\n\n- [ ] Phase 4: D\n\n"
      "## \xE2\x9B\x94\xEF\xB8\x8F Next\n\n- [ ] Phase 5: E\n"
      "<details>\n<summary> \xE2\x9C\x85 Gamma</summary>\n\n- [ ] Phase 6: F\n</details>\n");
  ASSERT_EQ(r.phases.size(), 6u);
  EXPECT_EQ(r.phases[0].milestone_name, "MVP");
  EXPECT_EQ(r.phases[1].milestone_name, std::nullopt);
  EXPECT_EQ(r.phases[2].milestone_name, "Beta</summary>");
  EXPECT_EQ(r.phases[3].milestone_name, "Roadmap: Demo");
  EXPECT_EQ(r.phases[4].milestone_name, "\xEF\xB8\x8F Next");
  EXPECT_EQ(r.phases[5].milestone_name, "\xE2\x9C\x85 Gamma</summary>");  // the blank stops the emoji run
}

// Each case follows from the flattening: joined cells contain no phase line, a numbered item turns
// into a bullet and is refused, and a quoted line loses its mark and is accepted. A shell comment
// in a code block looks like a heading and so names the milestone.
TEST(Roadmap, ProseTablesAndListsFollowTheFlattening) {
  EXPECT_TRUE(roadmap("| Phase | Status |\n|---|---|\n| 1 | done |\n").phases.empty());
  EXPECT_EQ(roadmap("We start with\nPhase 3: Docs\n").phases, (std::vector<RoadmapPhase>{phase("3", "Docs", false)}));
  EXPECT_TRUE(roadmap("1. Phase 1: Setup\n").phases.empty());
  EXPECT_EQ(roadmap("> Phase 1: Setup\n").phases.size(), 1u);
  EXPECT_EQ(roadmap("```\n# install\n```\n- [ ] Phase 1: A\n").phases.at(0).milestone_name, "install");
}

TEST(Roadmap, BrokenFrontMatterIsFlattenedWhole) {
  ParsedRoadmap r = roadmap("---\nMilestone: [x\n---\n- [ ] Phase 1: A\n");
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.milestones, (std::vector<MilestoneIdentity>{{1, "[x"}}));  // the metadata line reads as a label
}

// The heading line is ten bytes long, and the two bytes after it start a three-byte character that
// never ends, so the error reads incomplete rather than invalid.
TEST(Roadmap, RejectsInvalidUtf8) {
  auto r = parse_roadmap("# Roadmap\n\xE2\x82");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ParserError::invalid_utf8("incomplete utf-8 byte sequence from index 10"));
}

}  // namespace
}  // namespace vesk::parser::roadmap
