// The pure rules of the project view: labels, percentages, the timeline's segment states and first expanded
// milestone, the chart range labels and the duration series. Percentages round halves up before they are kept
// within 0..100, so 99.5 reads 100 and a value just above 100 still reads 100.
import type { ChartRange, DayAverageDuration, MilestonePhase, MilestoneSummary } from "../../../types/api";

/** A whole percentage for display: rounded to the nearest whole number (halves up), then kept within 0..100. */
export function displayPercent(value: number | null | undefined): number {
  if (value === null || value === undefined || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, Math.floor(value + 0.5)));
}

/** "Phase 3: Build" when both parts are there, else "Phase not available". */
export function phaseLabel(number: string | null, name: string | null): string {
  return number && name ? `Phase ${number}: ${name}` : "Phase not available";
}

export type PhaseSegmentState = "completed" | "current" | "future";

/** A phase whose plans are all done counts as completed even while it is the current one. */
export function phaseSegmentState(phase: MilestonePhase): PhaseSegmentState {
  if (phase.completedAt !== null) return "completed";
  if (phase.totalPlanCount > 0 && phase.completedPlanCount >= phase.totalPlanCount) return "completed";
  return phase.isCurrent ? "current" : "future";
}

// Completed phases take the theme's accent (#2563eb in the light theme), which stands 3:1 apart from the track in both.
const COMPLETED_FILL = "linear-gradient(var(--app-control), var(--app-control))";
const CURRENT_FILL = "repeating-linear-gradient(135deg, #93c5fd 0 4px, #bfdbfe 4px 8px)";

/** The background layers of a timeline track, or none when every phase is in the future (the track's own colour). */
export interface TrackLayers {
  backgroundImage: string;
  backgroundSize: string;
  backgroundPosition: string;
}

/**
 * A milestone's segment track drawn by one element: one background layer per run of completed phases (solid) and
 * per current phase (stripes, each starting at its own segment as a segment of its own would), every phase an
 * equal share of the width; future phases show the track's own colour. A layer k segments wide starting at
 * segment i sits at i / (n - k) of the free width, which puts its left edge at i / n of the track.
 */
export function timelineTrackLayers(states: readonly PhaseSegmentState[]): TrackLayers | undefined {
  const n = states.length;
  const images: string[] = [];
  const sizes: string[] = [];
  const positions: string[] = [];
  const layer = (image: string, start: number, count: number) => {
    images.push(image);
    sizes.push(`${(100 * count) / n}% 100%`);
    positions.push(`${count === n ? 0 : (100 * start) / (n - count)}% 0%`);
  };
  for (let i = 0; i < n; ) {
    if (states[i] === "completed") {
      let end = i + 1;
      while (end < n && states[end] === "completed") end += 1;
      layer(COMPLETED_FILL, i, end - i);
      i = end;
    } else {
      if (states[i] === "current") layer(CURRENT_FILL, i, 1);
      i += 1;
    }
  }
  if (images.length === 0) return undefined;
  return { backgroundImage: images.join(", "), backgroundSize: sizes.join(", "), backgroundPosition: positions.join(", ") };
}

/** The position of the first milestone holding the current phase, else 0. */
export function initialExpandedMilestone(milestones: readonly MilestoneSummary[]): number {
  const index = milestones.findIndex((m) => m.phases.some((p) => p.isCurrent));
  return index < 0 ? 0 : index;
}

export const CHART_RANGES: ReadonlyArray<{ value: ChartRange; label: string }> = [
  { value: "7d", label: "7d" },
  { value: "30d", label: "30d" },
  { value: "90d", label: "90d" },
  { value: "all", label: "All" },
];

/** "All-time" or "Last 30 days". */
export function rangeLabel(range: ChartRange): string {
  return range === "all" ? "All-time" : `Last ${range.replace("d", " days")}`;
}

export interface DayAverageMinutes {
  date: string;
  averageMinutes: number;
}

/** Average durations in whole minutes, halves up: 89,999 ms → 1, 90,000 ms → 2. */
export function toAverageMinutes(days: readonly DayAverageDuration[]): DayAverageMinutes[] {
  return days.map((d) => ({ date: d.date, averageMinutes: Math.floor((d.averageDurationMs ?? 0) / 60_000 + 0.5) }));
}

export type ExcerptLine =
  | { kind: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6; text: string }
  | { kind: "break" }
  | { kind: "paragraph"; text: string };

const HEADING = /^(#{1,6})\s+([\s\S]+)$/;

/** One excerpt line as a heading ("## Title"), a line break (blank) or a paragraph (everything else). */
export function classifyExcerptLine(line: string): ExcerptLine {
  const match = HEADING.exec(line);
  const hashes = match?.[1];
  const text = match?.[2];
  if (hashes !== undefined && text !== undefined) {
    // The greedy white-space run leaves at least one character for the text.
    return { kind: "heading", level: hashes.length as 1 | 2 | 3 | 4 | 5 | 6, text };
  }
  if (line.trim() === "") return { kind: "break" };
  return { kind: "paragraph", text: line };
}

/** Lines of the excerpt: cut at every line feed, a carriage return just before it going too. */
export function excerptLines(excerpt: string): string[] {
  return excerpt.split(/\r?\n/);
}
