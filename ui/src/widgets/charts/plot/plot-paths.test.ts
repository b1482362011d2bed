// The drawn shapes: one path per series whatever the number of bars, stacks standing on the series before them,
// rounded top corners only, and the line's dots.
import { describe, expect, it } from "vitest";
import {
  barPath,
  barPaths,
  dotsPath,
  gridPath,
  linePath,
  stackedMax,
  strokedBars,
  type PlotSeries,
} from "./plot-paths";

const identity = (v: number) => 100 - v;
const series = (key: string, values: Array<number | undefined>): PlotSeries => ({ key, name: key, colour: "#000", values });

describe("barPath", () => {
  it.each<[string, number, number, number, number, string]>([
    ["a wide bar has two rounded top corners", 10, 20, 40, 100, "M10,100V42Q10,40 12,40H28Q30,40 30,42V100Z"],
    ["a bar lower than the radius rounds by its height", 10, 20, 99, 100, "M10,100V100Q10,99 11,99H29Q30,99 30,100V100Z"],
    ["a sub-pixel bar is a plain rectangle", 10, 0.4, 40, 100, "M10,100V40H10.4V100Z"],
    ["zero height draws nothing", 10, 20, 100, 100, ""],
    ["zero width draws nothing", 10, 0, 40, 100, ""],
  ])("%s", (_name, x, width, top, bottom, path) => {
    expect(barPath(x, width, top, bottom, 2)).toBe(path);
  });
});

describe("barPaths", () => {
  it("stacks the second series on the first; zero and missing values draw nothing", () => {
    const [a, b] = barPaths({
      series: [series("a", [10, 0, 5]), series("b", [20, undefined, 0])],
      centers: [10, 20, 30],
      bandwidth: 8,
      y: identity,
      stacked: true,
      radius: 0,
    });
    expect(a).toBe("M6,100V90H14V100ZM26,100V95H34V100Z");
    expect(b).toBe("M6,90V70H14V90Z");
  });

  it("two years of days for six series are six paths", () => {
    const days = Array.from({ length: 731 }, (_, i) => i);
    const six = Array.from({ length: 6 }, (_, k) => series(`s${k}`, days.map((d) => (d + k) % 5)));
    const paths = barPaths({ series: six, centers: days, bandwidth: 0.5, y: identity, stacked: true, radius: 2 });
    expect(paths).toHaveLength(6);
    expect(stackedMax(six, days.length, true)).toBe(Math.max(...days.map((d) => six.reduce((n, s) => n + ((d + Number(s.key.slice(1))) % 5), 0))));
  });

  it("bars narrower than a pixel are stacked segments at their centres, to be stroked at the bar's width", () => {
    const [a, b] = barPaths({
      series: [series("a", [10, 0, 5]), series("b", [20, undefined, 0])],
      centers: [10, 20.5, 30],
      bandwidth: 0.6,
      y: identity,
      stacked: true,
      radius: 2,
    });
    expect(a).toBe("M10,100V90M30,100V95");
    expect(b).toBe("M10,90V70");
  });

  it.each([
    [0.4, true],
    [0.99, true],
    [1, false],
    [8, false],
    [0, false],
  ])("a bandwidth of %d px is stroked: %s", (bandwidth, stroked) => {
    expect(strokedBars(bandwidth)).toBe(stroked);
  });

  it("the highest stack or single value", () => {
    const two = [series("a", [1, 5, undefined]), series("b", [3, 1, 2])];
    expect(stackedMax(two, 3, true)).toBe(6);
    expect(stackedMax(two, 3, false)).toBe(5);
    expect(stackedMax([], 0, true)).toBe(0);
  });
});

describe("line and dots", () => {
  it("one dot per value, none for a missing day; the curve passes through each point and breaks at a gap", () => {
    const values = [3, undefined, 5];
    expect(dotsPath([0, 10, 20], values, identity, 3)).toBe("M-3,97a3,3 0 1,0 6,0a3,3 0 1,0 -6,0M17,95a3,3 0 1,0 6,0a3,3 0 1,0 -6,0");
    // Two points with an empty day between them: two single points, no line across the gap.
    expect(linePath([0, 10, 20], values, identity)).toBe("M0,97ZM20,95Z");
    const path = linePath([0, 10, 20, 30, 40], [3, 4, undefined, 5, 6], identity);
    const runs = path.split("M").filter(Boolean);
    expect(runs).toHaveLength(2);
    expect(runs[0]?.startsWith("0,97")).toBe(true);
    expect(runs[0]?.endsWith("10,96")).toBe(true);
    expect(runs[1]?.startsWith("30,95")).toBe(true);
    expect(runs[1]?.endsWith("40,94")).toBe(true);
    expect(linePath([5], [1], identity)).toBe("M5,99Z");
    expect(linePath([], [], identity)).toBe("");
  });

  it("the grid is one path of lines at the value ticks and the labelled categories", () => {
    expect(gridPath({ left: 44, right: 428, top: 8, bottom: 170 }, [170, 89], [100])).toBe(
      "M44,170H428M44,89H428M100,8V170",
    );
  });
});
