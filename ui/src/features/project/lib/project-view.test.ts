// The project view's pure rules as tables: percentages, labels, segment states, the first expanded milestone,
// range labels, minutes and the excerpt's one-line heading rule.
import { describe, expect, it } from "vitest";
import type { MilestonePhase, MilestoneSummary } from "../../../types/api";
import {
  classifyExcerptLine,
  displayPercent,
  excerptLines,
  initialExpandedMilestone,
  phaseLabel,
  phaseSegmentState,
  rangeLabel,
  timelineTrackLayers,
  toAverageMinutes,
  type PhaseSegmentState,
} from "./project-view";

const phase = (over: Partial<MilestonePhase> = {}): MilestonePhase => ({
  number: "1",
  name: "Build",
  isCurrent: false,
  completedAt: null,
  completedPlanCount: 0,
  totalPlanCount: 0,
  ...over,
});
const milestone = (phases: MilestonePhase[]): MilestoneSummary => ({
  name: "m",
  progressPct: 0,
  phaseCount: phases.length,
  completedPhaseCount: 0,
  phases,
});

describe("displayPercent", () => {
  it.each([
    [42.5, 43],
    [99.5, 100],
    [0.4, 0],
    [100.4, 100],
    [250, 100],
    [-3, 0],
    [null, 0],
  ])("%s reads %s", (value, expected) => {
    expect(displayPercent(value)).toBe(expected);
  });
});

describe("phaseLabel", () => {
  it.each([
    ["3", "Build", "Phase 3: Build"],
    ["3", null, "Phase not available"],
    ["3", "", "Phase not available"],
    [null, "Build", "Phase not available"],
  ])("%s / %s", (number, name, expected) => {
    expect(phaseLabel(number, name)).toBe(expected);
  });
});

describe("phaseSegmentState", () => {
  it.each([
    ["a current phase with 3 of 3 plans", phase({ isCurrent: true, completedPlanCount: 3, totalPlanCount: 3 }), "completed"],
    ["a current phase with 1 of 3 plans", phase({ isCurrent: true, completedPlanCount: 1, totalPlanCount: 3 }), "current"],
    ["a completion time", phase({ completedAt: 5 }), "completed"],
    ["no plans, not current", phase(), "future"],
    ["no plans, current", phase({ isCurrent: true }), "current"],
  ])("%s", (_, value, expected) => {
    expect(phaseSegmentState(value)).toBe(expected);
  });
});

describe("timelineTrackLayers", () => {
  const SOLID = "linear-gradient(var(--app-control), var(--app-control))";
  const STRIPES = "repeating-linear-gradient(135deg, #93c5fd 0 4px, #bfdbfe 4px 8px)";
  it.each<[string, PhaseSegmentState[], Array<[string, string, string]>]>([
    ["all future: the track's own colour", ["future", "future", "future"], []],
    ["no phases", [], []],
    ["one completed phase fills the track", ["completed"], [[SOLID, "100% 100%", "0% 0%"]]],
    [
      "a run of completed phases is one layer, the current one striped, then the future",
      ["completed", "completed", "current", "future"],
      [
        [SOLID, "50% 100%", "0% 0%"],
        [STRIPES, "25% 100%", "66.66666666666667% 0%"],
      ],
    ],
    [
      "completed phases on both sides of a future one, the last at the right edge",
      ["completed", "future", "completed"],
      [
        [SOLID, "33.333333333333336% 100%", "0% 0%"],
        [SOLID, "33.333333333333336% 100%", "100% 0%"],
      ],
    ],
    [
      "two current phases keep a striped layer each",
      ["current", "current"],
      [
        [STRIPES, "50% 100%", "0% 0%"],
        [STRIPES, "50% 100%", "100% 0%"],
      ],
    ],
  ])("%s", (_name, states, layers) => {
    const drawn = timelineTrackLayers(states);
    if (layers.length === 0) {
      expect(drawn).toBeUndefined();
      return;
    }
    expect(drawn).toEqual({
      backgroundImage: layers.map((l) => l[0]).join(", "),
      backgroundSize: layers.map((l) => l[1]).join(", "),
      backgroundPosition: layers.map((l) => l[2]).join(", "),
    });
  });
});

describe("initialExpandedMilestone", () => {
  it("is the milestone holding the current phase, else 0", () => {
    expect(initialExpandedMilestone([milestone([phase()]), milestone([phase(), phase({ isCurrent: true })])])).toBe(1);
    expect(initialExpandedMilestone([milestone([phase()]), milestone([phase()])])).toBe(0);
    expect(initialExpandedMilestone([])).toBe(0);
  });
});

describe("charts", () => {
  it.each([
    ["7d", "Last 7 days"],
    ["30d", "Last 30 days"],
    ["90d", "Last 90 days"],
    ["all", "All-time"],
  ] as const)("rangeLabel(%s)", (range, expected) => {
    expect(rangeLabel(range)).toBe(expected);
  });

  it("rounds average durations to whole minutes, halves up", () => {
    expect(
      toAverageMinutes([
        { date: "2026-01-01", averageDurationMs: 89_999 },
        { date: "2026-01-02", averageDurationMs: 90_000 },
      ]),
    ).toEqual([
      { date: "2026-01-01", averageMinutes: 1 },
      { date: "2026-01-02", averageMinutes: 2 },
    ]);
  });
});

describe("excerpt lines", () => {
  it.each([
    ["## Title", { kind: "heading", level: 2, text: "Title" }],
    ["###### word", { kind: "heading", level: 6, text: "word" }],
    ["####### word", { kind: "paragraph", text: "####### word" }],
    ["#word", { kind: "paragraph", text: "#word" }],
    [" # word", { kind: "paragraph", text: " # word" }],
    ["#", { kind: "paragraph", text: "#" }],
    ["# ", { kind: "paragraph", text: "# " }],
    ["", { kind: "break" }],
    ["   \t", { kind: "break" }],
    ["<b>x</b>", { kind: "paragraph", text: "<b>x</b>" }],
  ])("%j", (line, expected) => {
    expect(classifyExcerptLine(line)).toEqual(expected);
  });

  it("cuts at line feeds and drops a carriage return before one", () => {
    expect(excerptLines("## Title\r\n\r\nText")).toEqual(excerptLines("## Title\n\nText"));
    expect(excerptLines("## Title\r\n\r\nText")).toEqual(["## Title", "", "Text"]);
    expect(excerptLines("")).toEqual([""]);
  });
});
