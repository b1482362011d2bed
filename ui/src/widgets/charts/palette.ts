// The charts' series colours and a project's own colour. One palette serves both themes: every colour lies in the
// middle of the luminance range, so it stands out at least 3:1 from the light card and from the dark one (bars are
// drawn opaque for that; a translucent bar takes on the card's colour). A project's colour comes from its id, so it
// is the same under every filter and in every view; only when two projects of one chart share a colour does the one
// later in id order take the next free colour.

/** Project series colours, in palette order. */
export const PROJECT_PALETTE = [
  "#2563EB",
  "#8B5CF6",
  "#059669",
  "#EA580C",
  "#DC2626",
  "#0891B2",
  "#DB2777",
  "#4D7C0F",
  "#A16207",
  "#C026D3",
] as const;

/** The fixed series colours of the charts. */
export const SERIES_COLOURS = {
  /** Every single-series chart, and Claude's sessions. */
  primary: "#2563EB",
  /** Codex's sessions. */
  secondary: "#8B5CF6",
  /** Completed plans. */
  velocity: "#059669",
  /** The bucket of every project beyond the shown ones. */
  other: "#6B7280",
} as const;

/** FNV-1a over the id's UTF-16 code units: stable across sessions, builds and machines. */
function idHash(id: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i += 1) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

/** The palette slot a project id owns. */
export const projectSlot = (id: string) => idHash(id) % PROJECT_PALETTE.length;

/** A project's own colour. */
export const projectColour = (id: string) => PROJECT_PALETTE[projectSlot(id)] ?? SERIES_COLOURS.primary;

/**
 * The colours of the projects drawn together in one chart: each its own, except that of two ids owning one slot
 * the later in id order (plain text order) moves on to the next slot nobody in the chart holds. With at most as
 * many projects as colours every project gets a colour of its own.
 */
export function projectColours(ids: readonly string[]): Map<string, string> {
  const taken = new Set<number>();
  const colours = new Map<string, string>();
  const ordered = [...new Set(ids)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  for (const id of ordered) {
    let slot = projectSlot(id);
    for (let step = 0; step < PROJECT_PALETTE.length && taken.has(slot); step += 1) {
      slot = (slot + 1) % PROJECT_PALETTE.length;
    }
    taken.add(slot);
    colours.set(id, PROJECT_PALETTE[slot] ?? SERIES_COLOURS.primary);
  }
  return colours;
}
