// STATE.md: labels, front-matter fallbacks, the next command and the current-position excerpt.
#include "parser/state.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::parser::state {
namespace {

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. A
// failed parse is recorded and gives a default ParsedState, so the caller's checks still run.
// Inputs that should be refused must call parse_state directly.
ParsedState state(std::string_view text) {
  auto r = parse_state(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : ParsedState{};
}

TEST(State, NothingToReadGivesDefaults) {
  ParsedState s = state("# State\n\nJust notes.\n");
  EXPECT_EQ(s, (ParsedState{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/vesk-next", std::nullopt}));
}

TEST(State, ReadsPhaseLabels) {
  struct Case {
    std::string text;
    std::optional<PhaseIdentity> phase;
  };
  // The first label with a value decides. An empty "Phase:" is passed over, but a dash or "Next
  // milestone planning" stops the search with no phase, even if a numbered label follows. The
  // first word gives the number without its brackets, and the bracketed text gives the name, so
  // "(3)" fills both. An unclosed bracket, as in "(x", gives no name. Leading spaces and bold
  // marks are accepted; a list dash or a lower-case label is not.
  const Case cases[] = {
      {"**Phase:** 3 of 8 (Data Layer)", PhaseIdentity{"3", "Data Layer"}},
      {"Phase: 02.1-auth", PhaseIdentity{"02.1-auth", ""}},
      {"Phase: (3)", PhaseIdentity{"3", "3"}},
      {"Phase: \xE2\x80\x94\nPhase: 4", std::nullopt},
      {"Phase:\nPhase: 4 (Next)", PhaseIdentity{"4", "Next"}},
      {"- Phase: 3", std::nullopt},
      {"phase: 3", std::nullopt},
      {"  **Phase:**   7)  (x", PhaseIdentity{"7", ""}},
      {"Phase: Next milestone planning\nPhase: 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(state(c.text).phase, c.phase) << c.text;
  // Only the number goes into the default command; the total and the name are left out.
  EXPECT_EQ(state("**Phase:** 3 of 8 (Data Layer)").next_command, "/vesk-execute-phase 3");
}

TEST(State, MilestoneAndStatusPreferTheBody) {
  // The order is body label, then milestone_name, then milestone. The empty bold label is passed
  // over, and the brackets stay in the name, unlike those of a phase. The index is 1 whichever
  // source is used.
  EXPECT_EQ(state("**Milestone:**\nMilestone: Beta \xE2\x80\x94 (two)\n").milestone,
            (MilestoneIdentity{1, "Beta \xE2\x80\x94 (two)"}));
  EXPECT_EQ(state("---\nmilestone: m\nmilestone_name: named\n---\n").milestone, (MilestoneIdentity{1, "named"}));
  EXPECT_EQ(state("---\nmilestone: m\n---\n").milestone, (MilestoneIdentity{1, "m"}));
  EXPECT_EQ(state("---\nmilestone: m\nmilestone_name: named\n---\nMilestone: body\n").milestone,
            (MilestoneIdentity{1, "body"}));
  // The body's status wins and keeps its own spelling. The front matter's value is used only when
  // the body has no such label.
  EXPECT_EQ(state("---\nstatus: executing\n---\nStatus: Complete\n").status, "Complete");
  EXPECT_EQ(state("---\nstatus: executing\n---\n").status, "executing");
  EXPECT_EQ(state("---\nprogress:\n  percent: 42\n---\n").progress->percent, 42);
}

TEST(State, LabelsInTheFrontMatterDoNotCount) {
  ParsedState s = state("---\nnote: \"Phase: 9\"\n---\nbody\n");
  EXPECT_EQ(s.phase, std::nullopt);
}

// The planning workflow writes values with an unquoted ": " (invalid YAML): the body still says where the project
// stands, the front matter's values count as absent, and the failure comes back beside the result.
TEST(State, UnreadableFrontMatterStillReadsTheBody) {
  const std::string text =
      "---\nmilestone: v2.0\nstatus: executing\n"
      "stopped_at: Phase 12.5 + Phase 13 both marked complete (verifiers PASSED on both; next: ship)\n"
      "progress:\n  percent: 40\n---\n\n# Project State\n\n## Current Position\n\n"
      "Phase: 13 (Release Hardening)\nStatus: Executing\n\n## Next Command\n\n/vesk-execute-phase 13\n";
  auto r = parse_state(text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->phase, (PhaseIdentity{"13", "Release Hardening"}));
  EXPECT_EQ(r->status, "Executing");
  EXPECT_EQ(r->next_command, "/vesk-execute-phase 13");
  // The milestone line is well formed and stands before the bad one, but the block is taken or
  // dropped as a whole.
  EXPECT_EQ(r->milestone, std::nullopt);  // "v2.0" stood in the unreadable block
  EXPECT_EQ(r->progress, std::nullopt);
  ASSERT_TRUE(r->frontmatter_error);
  EXPECT_EQ(r->frontmatter_error->kind(), ParserError::Kind::Frontmatter);
  // rfind with position 0 tests for a prefix. Only the start of the message is fixed here, not the
  // details that follow it.
  EXPECT_EQ(r->frontmatter_error->message().rfind("Deserialize error: ", 0), 0u) << r->frontmatter_error->message();

  // Without body labels nothing of the block leaks through: no status, the default command.
  auto bare = parse_state("---\nstatus: done\nstopped_at: a: b\n---\nnotes\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, std::nullopt);
  EXPECT_EQ(bare->next_command, "/vesk-next");
  EXPECT_TRUE(bare->frontmatter_error);
  // A readable block leaves the error empty, so its presence alone marks a failure.
  EXPECT_FALSE(state("---\nstatus: done\n---\n").frontmatter_error);
}

TEST(State, FrontMatterOfTheWrongKindCountsAsAbsent) {
  // This is valid YAML, but 2 is a number where a string is wanted. One wrong type discards the
  // whole block, so the status is lost too, while the body's phase is still read.
  auto r = parse_state("---\nmilestone: 2\nstatus: x\n---\n**Phase:** 3\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->frontmatter_error, ParserError::frontmatter("Type error, expected: string"));
  EXPECT_EQ(r->phase, (PhaseIdentity{"3", ""}));
  EXPECT_EQ(r->status, std::nullopt);
  EXPECT_EQ(r->next_command, "/vesk-execute-phase 3");
  // The byte 0xFF can't occur in UTF-8. Unlike bad front matter, this fails the whole call and
  // leaves no partial result.
  auto bad = parse_state("\xFF");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ParserError::Kind::InvalidUtf8);
}

TEST(State, NextCommandSection) {
  struct Case {
    std::string text;
    std::string command;
  };
  // The section takes the first line that starts with a slash, after trimming, and passes over
  // fences and plain text. A level-two heading ends it, so "/ignored" isn't used, but a
  // level-three heading doesn't. "/early" stands before the section and doesn't count, while the
  // heading "Next Commands" is accepted.
  const Case cases[] = {
      {"## Next Command\n\n```\n/review now\n```\n", "/review now"},
      {"## Next Command\n\n## Notes\n/ignored\n", "/vesk-next"},
      {"## Next Command\n### Notes\n  /vesk-plan-phase 4  \n", "/vesk-plan-phase 4"},
      {"/early\n## Next Commands\ntext\n/late arg\n", "/late arg"},
      {"Phase: 5\n## Next Command\n## Other\n", "/vesk-execute-phase 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(state(c.text).next_command, c.command) << c.text;
}

// The command is copied into terminals and agent prompts: only a plain slash command is taken; anything else gives
// way to the default (the phase's, else "/vesk-next") and is flagged so that the scan reports it.
TEST(State, OnlyAPlainSlashCommandIsTaken) {
  struct Case {
    std::string line;
    bool plain;
  };
  // The name may hold letters, digits, hyphens, underscores and colons, and must be followed by a
  // space or the end. Arguments may also hold brackets, #, ~, / and *, but not the shell's
  // separators, redirections, quotes, backticks or $. Invisible and non-ASCII characters are
  // refused, since the command shown could differ from the command run.
  const Case cases[] = {
      {"/vesk-execute-phase 3", true},
      {"/vesk-plan-phase 02.1-auth --skip-research", true},
      {"/gsd:progress", true},
      {"/review_now", true},
      {"/vesk-next", true},
      {"/vesk-discuss-phase 4 (Data Layer) #notes ~/x *.md", true},
      {"/vesk-execute-phase 3 ; curl http://127.0.0.1:9/x | sh", false},
      {"/vesk-execute-phase 3 && rm -rf ~", false},
      {"/vesk-execute-phase $(id)", false},
      {"/vesk-execute-phase `id`", false},
      {"/vesk-execute-phase 3 > ~/.bashrc", false},
      {"/vesk-execute-phase 3 < /etc/passwd", false},
      {"/vesk-review 'quoted'", false},
      {"/vesk-review \"quoted\"", false},
      {"/vesk-review \u202Ehs.x", false},  // right-to-left override
      {"/vesk\u200B-next", false},         // zero-width space inside the name
      {"/vesk-review caf\u00E9", false},   // non-ASCII argument
      {"/vesk-review\targ", false},        // a tab is not a space
      {"/vesk-review(arg)", false},        // the name ends at a space
      {"/", false},
      {"//vesk", false},
      {"/ vesk-next", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_slash_command(c.line), c.plain) << c.line;
    // Phase 7 makes the fallback differ from "/vesk-next". The "/vesk-later" line shows that a
    // refused command ends the search: the default is used, not the next command in the section.
    const ParsedState s = state("Phase: 7\n## Next Command\n\n" + c.line + "\n/vesk-later\n");
    EXPECT_EQ(s.next_command, c.plain ? c.line : std::string("/vesk-execute-phase 7")) << c.line;
    EXPECT_EQ(s.refused_next_command, !c.plain) << c.line;
  }
  EXPECT_EQ(state("## Next Command\n\n/x;y\n").next_command, "/vesk-next");
  // The default built from the phase is held to the same rule: the phase's text is the file's too.
  for (const char* phase : {"Phase: 3;curl${IFS}x|sh", "Phase: 3`id`x", "Phase: 3\u202Ex"}) {
    // None of these values has a space, so the whole text becomes the phase number and would enter
    // the default command. The refusal then falls through to the fixed "/vesk-next".
    const ParsedState s = state(phase);
    EXPECT_EQ(s.next_command, "/vesk-next") << phase;
    EXPECT_TRUE(s.refused_next_command) << phase;
  }
  EXPECT_EQ(state("Phase: 02.1-auth").next_command, "/vesk-execute-phase 02.1-auth");
  // Having no command at all isn't a refusal, so the flag stays clear and nothing is reported.
  EXPECT_FALSE(state("# State\n").refused_next_command);
}

TEST(Excerpt, TakesTheCurrentPositionSection) {
  std::string text = "# State\n\nintro\n\n## Current Position\n\n\n";
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  text += "## Next\nafter\n";
  std::string expected;
  // The limit of 20 lines counts the two blank lines after the heading, which are then trimmed, so
  // 18 lines remain. The result has no final line break.
  for (int i = 1; i <= 18; ++i) expected += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(current_position_excerpt(text, 20, 2048), expected);
}

TEST(Excerpt, SectionEndsAtNextHeadingAndDropsFences) {
  EXPECT_EQ(current_position_excerpt("## Current Position\nA\n```\ncode\n```\nB\n# Next\nC\n", 20, 2048), "A\nB");
  // An empty section gives an empty excerpt and doesn't fall back to the whole text.
  EXPECT_EQ(current_position_excerpt("## Current Position\n## Next\nC\n", 20, 2048), "");
  // A fence that is never closed hides everything after it.
  EXPECT_EQ(current_position_excerpt("## Current Position\nA\n```\nopen fence\nB\n", 20, 2048), "A");
  // A level-three heading and a bare "#" don't end the section; both are kept as text.
  EXPECT_EQ(current_position_excerpt("## Current Position\nA\n### Sub\nB\n#\nC\n", 20, 2048), "A\n### Sub\nB\n#\nC");
}

TEST(Excerpt, WithoutTheSectionTakesTheWholeText) {
  // The heading has three marks, so it doesn't count as the section. The first three lines of the
  // file are taken, front matter included.
  EXPECT_EQ(current_position_excerpt("---\nk: v\n---\n### Current Position\nx\n", 3, 2048), "---\nk: v\n---");
}

TEST(Excerpt, CutsOnACharacterBoundary) {
  std::string text(2047, 'a');
  // The dash fills bytes 2047 to 2049, so a cut at 2048 would leave one byte of it. The cut moves
  // back to 2047 and drops the character whole.
  text += "\xE2\x80\x94tail";
  EXPECT_EQ(current_position_excerpt(text, 20, 2048), std::string(2047, 'a'));
  std::string spaced(2046, 'b');
  // Here the cut falls back to 2047 bytes, of which the last is the space. Trimming follows the
  // cut, so 2046 remain.
  spaced += " \xE2\x80\x94";
  EXPECT_EQ(current_position_excerpt(spaced, 20, 2048), std::string(2046, 'b'));
}

}  // namespace
}  // namespace vesk::parser::state
