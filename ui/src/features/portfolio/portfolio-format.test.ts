import { describe, expect, it } from "vitest";
import { phaseLine, progressPercent, relativeActivityLabel } from "./portfolio-format";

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
