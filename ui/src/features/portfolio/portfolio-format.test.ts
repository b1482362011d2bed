import { describe, expect, it } from "vitest";
import { phaseLine, progressPercent, relativeActivityLabel, sparklineBars, sparklinePath } from "./portfolio-format";

const NOW_MS = 1_760_000_000_500;
const NOW_S = 1_760_000_000;

describe("relative activity time", () => {
  it.each([
    ["90 s ago", null, NOW_S - 90, "1m ago"],
    ["59 s ago", null, NOW_S - 59, "Just now"],
    ["25 h ago", null, NOW_S - 25 * 3600, "1d ago"],
    ["2 h ago", null, NOW_S - 2 * 3600 - 5, "2h ago"],
    ["in the future", null, NOW_S + 3600, "Just now"],
    ["scanned at 0", null, 0, "No activity yet"],
    ["activity wins over the scan time", NOW_S - 3 * 86_400, NOW_S - 10, "3d ago"],
    ["activity at 0", 0, NOW_S - 10, "No activity yet"],
    ["a time no date holds", 9e15, NOW_S - 10, "Unknown"],
    ["a time that is no number", Number.NaN, NOW_S - 10, "Unknown"],
  ])("%s", (_name, lastActivityAt, lastScannedAt, expected) => {
    expect(relativeActivityLabel({ lastActivityAt, lastScannedAt }, NOW_MS)).toBe(expected);
  });
});

describe("progress percentage", () => {
  it.each([
    [99.5, 100],
    [150, 100],
    [-3, 0],
    [null, 0],
    [Number.NaN, 0],
    [42.4, 42],
    [0.5, 1],
  ])("%s reads %d", (pct, expected) => {
    expect(progressPercent(pct)).toBe(expected);
  });
});

describe("phase line", () => {
  it.each([
    ["3", "Polish", "Phase 3: Polish"],
    ["3", null, "Phase not available"],
    [null, "Polish", "Phase not available"],
    ["", "Polish", "Phase not available"],
  ])("%s / %s", (currentPhaseNumber, currentPhaseName, expected) => {
    expect(phaseLine({ currentPhaseNumber, currentPhaseName })).toBe(expected);
  });
});

describe("sparkline bars", () => {
  const days = (counts: unknown[]) => counts.map((count, i) => ({ date: `2026-01-0${i + 1}`, count })) as never;
  it.each([
    ["a week without sessions: seven 4 px stubs", [0, 0, 0, 0, 0, 0, 0], [4, 4, 4, 4, 4, 4, 4]],
    ["scaled to the highest count", [0, 1, 2, 4, 0, 0, 0], [4, 6, 12, 24, 4, 4, 4]],
    ["a single session fills the height", [1, 0, 0, 0, 0, 0, 0], [24, 4, 4, 4, 4, 4, 4]],
    ["missing, negative and non-numbers count as 0", [null, -3, "x", Number.NaN, 2, 0, 0], [4, 4, 4, 4, 24, 4, 4]],
    ["no entries, no bars", [], []],
  ])("%s", (_name, counts, heights) => {
    const bars = sparklineBars(days(counts));
    expect(bars.map((bar) => bar.height)).toEqual(heights);
    // One path draws every bar; the bars fill the 56 px width with 2 px gaps.
    expect(sparklinePath(bars).match(/M/g) ?? []).toHaveLength(heights.length);
    if (bars.length === 7) expect(bars[6]!.x + bars[6]!.width).toBeCloseTo(56);
  });

  it("reads no list as no bars", () => {
    expect(sparklineBars(null)).toEqual([]);
  });
});
