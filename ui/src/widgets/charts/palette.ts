// The charts' series colours and a project's colour. One palette serves both themes: every colour lies in the
// middle of the luminance range, so it stands out at least 3:1 from the light card and from the dark one (bars are
// drawn opaque for that; a translucent bar takes on the card's colour). A project's colour is settled once over all
// of the portfolio's ids (`portfolioColours`), not per chart, so the sessions view's chart and the project's own
// Charts tab draw it alike under every filter: a chart of five projects may hold two whose ids own one slot.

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

/** Ids in text order, each once. */
const inIdOrder = (ids: Iterable<string>) => [...new Set(ids)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

/**
 * Colours for `ordered` ids, each taking `preferred(id)`'s slot or, when an earlier id holds it, the next free one.
 * Once all ten are held the palette starts over, so among any ten ids in a row no two share a colour.
 */
function assignSlots(ordered: readonly string[], preferred: (id: string) => number): Map<string, string> {
  const taken = new Set<number>();
  const colours = new Map<string, string>();
  for (const id of ordered) {
    if (taken.size === PROJECT_PALETTE.length) taken.clear();
    let slot = preferred(id);
    for (let step = 0; step < PROJECT_PALETTE.length && taken.has(slot); step += 1) {
      slot = (slot + 1) % PROJECT_PALETTE.length;
    }
    taken.add(slot);
    colours.set(id, PROJECT_PALETTE[slot] ?? SERIES_COLOURS.primary);
  }
  return colours;
}

/**
 * The colour of every project of the portfolio, resolved once over all of their ids in id order: each id takes the
 * slot it owns or, when an earlier id holds it, the next free one. Up to ten projects each hold a colour of their
 * own; beyond ten the palette starts over for the next ten. A project's colour then changes only when the
 * portfolio gains or loses a project.
 */
export function portfolioColours(ids: Iterable<string>): ReadonlyMap<string, string> {
  return assignSlots(inIdOrder(ids), projectSlot);
}

/** A project's colour: the portfolio's when it lists the id, else the id's own. */
export const colourOf = (id: string, portfolio?: ReadonlyMap<string, string>) =>
  portfolio?.get(id) ?? projectColour(id);

const slotOf = (colour: string) => PROJECT_PALETTE.findIndex((c) => c === colour);

/**
 * The colours of the projects drawn together in one chart: each its `colourOf`, except that of two ids holding one
 * colour the later one (ids the portfolio lists first, each group in id order) moves on to the next colour nobody
 * in the chart holds. With the portfolio's colours that happens only beyond ten projects, or for an id it does not
 * list; with at most as many projects as colours every project of a chart gets a colour of its own.
 */
export function projectColours(ids: readonly string[], portfolio?: ReadonlyMap<string, string>): Map<string, string> {
  const unique = inIdOrder(ids);
  const listed = unique.filter((id) => portfolio?.has(id));
  const others = unique.filter((id) => !portfolio?.has(id));
  return assignSlots([...listed, ...others], (id) => Math.max(0, slotOf(colourOf(id, portfolio))));
}
