// The charts' colours against the themes they are drawn in, and a project's colour: the same for its id whatever
// else a chart shows, distinct within one chart. The theme colours are read from the stylesheets themselves, so a
// change of a theme token is checked here as it is.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import {
  PROJECT_PALETTE,
  SERIES_COLOURS,
  colourOf,
  portfolioColours,
  projectColour,
  projectColours,
  projectSlot,
} from "./palette";

/** The custom properties declared in the first rule of `css` whose selector list is exactly `selector`. */
function declaredTokens(css: string, selector: string): Map<string, string> {
  const tokens = new Map<string, string>();
  const rule = new RegExp(`(^|})\\s*${selector.replace(/[[\]().*+?^$|\\]/g, "\\$&")}\\s*\\{([^}]*)\\}`, "m").exec(css);
  for (const [, name, value] of (rule?.[2] ?? "").matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
    if (name && value) tokens.set(name, value.trim());
  }
  return tokens;
}

// Read as files (paths as strings): the test run hands stylesheets to modules as empty texts.
const here = dirname(fileURLToPath(import.meta.url));
const appCss = readFileSync(join(here, "../../styles/index.css"), "utf8");
const chartsCss = readFileSync(join(here, "charts.css"), "utf8");

const LIGHT = declaredTokens(appCss, ":root");
const DARK = new Map([...LIGHT, ...declaredTokens(appCss, ':root[data-color-scheme="dark"]')]);
// The plot's own tokens (the grid and the tick labels) point at theme tokens.
const PLOT = declaredTokens(chartsCss, ".chart-plot");

/** A colour as the theme resolves it: a token's value (through var() chains) or the colour itself. */
function resolve(colour: string, theme: Map<string, string>): string {
  let value = colour;
  for (let depth = 0; depth < 8; depth += 1) {
    const reference = /^var\((--[\w-]+)\)$/.exec(value);
    if (!reference?.[1]) break;
    const next = theme.get(reference[1]) ?? PLOT.get(reference[1]);
    if (next === undefined) throw new Error(`${reference[1]} is not declared`);
    value = next;
  }
  return value;
}

function channels(colour: string): [number, number, number] {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour)?.[1];
  if (!hex) throw new Error(`not a hex colour: ${colour}`);
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

/** WCAG relative luminance and contrast ratio. */
function luminance(colour: string): number {
  const [r, g, b] = channels(colour).map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a: string, b: string): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (high + 0.05) / (low + 0.05);
}

describe("chart colours against both themes", () => {
  const themes = [
    ["light", LIGHT],
    ["dark", DARK],
  ] as const;

  it("the theme tokens the charts use are declared in both themes", () => {
    for (const [, theme] of themes) {
      for (const token of ["--app-surface", "--app-subtle", "--app-border-soft", "--app-text", "--app-muted"]) {
        expect(() => resolve(`var(${token})`, theme), token).not.toThrow();
      }
    }
  });

  // Graphics need 3:1 against the card they are drawn on; the tick labels are text, 4.5:1.
  const series = [...PROJECT_PALETTE, ...Object.values(SERIES_COLOURS)];
  it.each(themes)("every series colour stands out 3:1 from the %s card", (_name, theme) => {
    const card = resolve("var(--app-surface)", theme);
    for (const colour of series) expect(contrast(colour, card), `${colour} on ${card}`).toBeGreaterThanOrEqual(3);
  });

  it.each(themes)("the tick labels read 4.5:1 on the %s card", (_name, theme) => {
    const tick = resolve("var(--chart-tick)", theme);
    const card = resolve("var(--app-surface)", theme);
    expect(contrast(tick, card), `${tick} on ${card}`).toBeGreaterThanOrEqual(4.5);
  });

  it.each(themes)("the %s grid is a quiet line: nearer the card than the tick labels are", (_name, theme) => {
    const card = resolve("var(--app-surface)", theme);
    const grid = contrast(resolve("var(--chart-grid)", theme), card);
    expect(grid).toBeGreaterThan(1);
    expect(grid).toBeLessThan(contrast(resolve("var(--chart-tick)", theme), card));
  });

  it("the project colours and Other's are all different", () => {
    const distinct = [...PROJECT_PALETTE, SERIES_COLOURS.other].map((c) => c.toLowerCase());
    expect(new Set(distinct).size).toBe(PROJECT_PALETTE.length + 1);
  });
});

describe("a project's colour", () => {
  // Pinned slots: the colour a project has today is the one it keeps after an update.
  it.each([
    ["schedoodle-3f2a9c1e", 2],
    ["bs2bg-0a7d550d", 2],
    ["atlas-9e0f13b7", 6],
    ["", 1],
  ])("%j owns slot %i", (id, slot) => {
    expect(projectSlot(id)).toBe(slot);
    expect(projectColour(id)).toBe(PROJECT_PALETTE[slot]);
  });

  it("is its own whatever else the chart shows, except where an earlier id owns the same colour", () => {
    // Among them two pairs that own one slot each ("gamma-3" and "delta-4", "atlas-9e0f13b7" and "zeta-6").
    const ids = ["alpha-1", "beta-2", "gamma-3", "delta-4", "epsilon-5", "zeta-6", "atlas-9e0f13b7"];
    for (const id of ids) {
      expect(projectColours([id]).get(id)).toBe(projectColour(id));
      for (const other of ids) {
        const together = projectColours([other, id]);
        const loses = other < id && projectSlot(other) === projectSlot(id);
        if (!loses) expect(together.get(id), `${id} beside ${other}`).toBe(projectColour(id));
      }
    }
  });

  it("of two ids owning one colour the later in id order takes the next free one", () => {
    // "schedoodle-3f2a9c1e" and "bs2bg-0a7d550d" own the same slot (pinned above).
    const colours = projectColours(["schedoodle-3f2a9c1e", "bs2bg-0a7d550d"]);
    expect(colours.get("bs2bg-0a7d550d")).toBe(PROJECT_PALETTE[2]);
    expect(colours.get("schedoodle-3f2a9c1e")).toBe(PROJECT_PALETTE[3]);
  });

  it("ten projects in one chart get ten different colours, repeated ids one", () => {
    const ids = Array.from({ length: PROJECT_PALETTE.length }, (_, i) => `project-${i}`);
    const colours = projectColours([...ids, ...ids]);
    expect(colours.size).toBe(ids.length);
    expect(new Set(colours.values()).size).toBe(ids.length);
  });
});

describe("the portfolio's colours", () => {
  // Five ids of which two pairs own one slot each: "schedoodle-3f2a9c1e" and "bs2bg-0a7d550d" (2), "atlas-9e0f13b7"
  // and "zeta-6" (6).
  const ids = ["schedoodle-3f2a9c1e", "bs2bg-0a7d550d", "atlas-9e0f13b7", "zeta-6", "alpha-1"];

  /** Every subset of `list` with at least one member. */
  const subsets = (list: readonly string[]) =>
    Array.from({ length: 2 ** list.length - 1 }, (_, mask) => list.filter((_, i) => ((mask + 1) >> i) & 1));

  it("give each of up to ten projects a colour no other holds, the later of two ids owning one the next free", () => {
    expect(projectSlot("schedoodle-3f2a9c1e")).toBe(projectSlot("bs2bg-0a7d550d"));
    expect(projectSlot("atlas-9e0f13b7")).toBe(projectSlot("zeta-6"));
    const colours = portfolioColours(ids);
    expect(new Set(colours.values()).size).toBe(ids.length);
    expect(colours.get("bs2bg-0a7d550d")).toBe(PROJECT_PALETTE[2]);
    expect(colours.get("schedoodle-3f2a9c1e")).toBe(PROJECT_PALETTE[3]);
    expect(colours.get("atlas-9e0f13b7")).toBe(PROJECT_PALETTE[6]);
    expect(colours.get("zeta-6")).toBe(PROJECT_PALETTE[7]);
    // The order the ids come in does not matter.
    expect(portfolioColours([...ids].reverse())).toEqual(colours);
  });

  it("are what every chart draws: any projects shown together keep the colour their own chart gives them", () => {
    const colours = portfolioColours(ids);
    for (const shown of subsets(ids)) {
      const chart = projectColours(shown, colours);
      for (const id of shown) {
        // The project's own Charts tab draws colourOf(id, colours).
        expect(chart.get(id), `${id} among ${shown.join(", ")}`).toBe(colourOf(id, colours));
        expect(chart.get(id)).toBe(colours.get(id));
      }
    }
  });

  it("beyond ten projects start the palette over, and a chart holding two of one colour moves the later one", () => {
    const many = Array.from({ length: 12 }, (_, i) => `p-${String(i).padStart(2, "0")}`);
    const colours = portfolioColours(many);
    expect(new Set(many.slice(0, 10).map((id) => colours.get(id))).size).toBe(10);
    const [first, eleventh] = [many[0]!, many[10]!];
    const repeated = many.slice(0, 10).find((id) => colours.get(id) === colours.get(eleventh))!;
    expect(repeated).toBeDefined();
    const chart = projectColours([first, repeated, eleventh], colours);
    expect(new Set(chart.values()).size).toBe(3);
    expect(chart.get(repeated)).toBe(colours.get(repeated));
    expect(chart.get(first)).toBe(colours.get(first));
  });

  it("an id the portfolio does not list takes its own colour, and gives way to listed ones in a chart", () => {
    const colours = portfolioColours(["bs2bg-0a7d550d"]);
    expect(colourOf("schedoodle-3f2a9c1e", colours)).toBe(projectColour("schedoodle-3f2a9c1e"));
    expect(colourOf("schedoodle-3f2a9c1e")).toBe(projectColour("schedoodle-3f2a9c1e"));
    const chart = projectColours(["schedoodle-3f2a9c1e", "bs2bg-0a7d550d"], colours);
    expect(chart.get("bs2bg-0a7d550d")).toBe(colours.get("bs2bg-0a7d550d"));
    expect(chart.get("schedoodle-3f2a9c1e")).toBe(PROJECT_PALETTE[3]);
  });
});
