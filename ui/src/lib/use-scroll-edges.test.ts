// Which edges of a scrolling box hide content, as a table of scroll positions.
import { describe, expect, it } from "vitest";
import { scrollEdges } from "./use-scroll-edges";

describe("scrollEdges", () => {
  it.each([
    ["content that fits", { offset: 0, content: 600, visible: 600 }, false, false],
    ["a wide table at its start", { offset: 0, content: 925, visible: 702 }, false, true],
    ["scrolled part way", { offset: 100, content: 925, visible: 702 }, true, true],
    ["scrolled to its end", { offset: 223, content: 925, visible: 702 }, true, false],
    ["a fractional end (zoom) counts as the end", { offset: 222.6, content: 925, visible: 702 }, true, false],
    ["half a pixel from the start counts as the start", { offset: 0.4, content: 925, visible: 702 }, false, true],
  ])("%s", (_name, metrics, before, after) => {
    expect(scrollEdges(metrics)).toEqual({ before, after });
  });
});
