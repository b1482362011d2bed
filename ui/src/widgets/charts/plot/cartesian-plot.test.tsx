// The plot as a component, with the width it would get in the window (a ResizeObserver stand-in reports it): how
// many elements two years of stacked days cost, hover and keyboard tooltips, the summary, a window resized while a
// chart is shown, and a theme switch while a tooltip is open.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { stubPlotWidth } from "../../../test/plot-width";
import { formatCompact, formatCount } from "../format";
import { CartesianPlot, type CartesianPlotProps } from "./cartesian-plot";
import { LABEL_GAP, estimateTextWidth } from "./plot-layout";

let plots = stubPlotWidth(440);
beforeEach(() => {
  plots = stubPlotWidth(440);
});
const resizeTo = (width: number) => plots.resizePlots(width);

const DAY = 86_400_000;
const days = (count: number) =>
  Array.from({ length: count }, (_, i) => new Date(Date.UTC(2024, 4, 1) + i * DAY).toISOString().slice(0, 10));

function sourceProps(count: number, peak?: { at: number; value: number }): CartesianPlotProps {
  const categories = days(count);
  const claude = categories.map((_, i) => (i * 7) % 13);
  if (peak) claude[peak.at] = peak.value;
  return {
    label: "Sessions by source",
    kind: "bars",
    stacked: true,
    categories,
    series: [
      { key: "claude", name: "Claude", colour: "#2563EB", values: claude },
      { key: "codex", name: "Codex", colour: "#7C3AED", values: categories.map((_, i) => (i * 3) % 5) },
    ],
    valueAxisWidth: 44,
    integerTicks: true,
    valueTickText: formatCount,
    valueText: formatCount,
  };
}

const plot = () => screen.getByRole("group", { name: "Sessions by source plot" });
const tooltip = () => document.querySelector(".chart-tooltip");
const categoryLabels = () =>
  [...document.querySelectorAll(".chart-plot-category-axis text")].map((t) => ({
    x: Number(t.getAttribute("x")),
    text: t.textContent ?? "",
  }));

function expectNoOverlap(labels: Array<{ x: number; text: string }>, width: number) {
  labels.forEach((label, i) => {
    const half = estimateTextWidth(label.text) / 2;
    expect(label.x - half).toBeGreaterThanOrEqual(0);
    expect(label.x + half).toBeLessThanOrEqual(width);
    const next = labels[i + 1];
    if (next) expect(next.x - estimateTextWidth(next.text) / 2).toBeGreaterThanOrEqual(label.x + half + LABEL_GAP);
  });
}

/** The x where category i is drawn: hovering there must show it. */
function hoverCategory(i: number, count: number) {
  const left = 44;
  const right = 440 - 12;
  const step = (right - left) / count;
  fireEvent.mouseMove(plot(), { clientX: left + step * (i + 0.5), clientY: 50 });
}

describe("CartesianPlot", () => {
  it("two years of stacked days are one path per series, with a handful of labels", () => {
    const { container } = render(<CartesianPlot {...sourceProps(731)} />);
    expect(container.querySelectorAll("svg .chart-plot-series")).toHaveLength(2);
    expect(container.querySelectorAll("svg rect")).toHaveLength(0);
    // The whole drawing stays a few dozen elements, not one per bar.
    expect(container.querySelectorAll("svg *").length).toBeLessThan(40);
    const labels = categoryLabels();
    expect(labels.length).toBeGreaterThan(1);
    expect(labels.length).toBeLessThan(8);
    expectNoOverlap(labels, 440);
    // Bars narrower than a pixel are stroked at their width in the series colour, opaque (a translucent bar takes on
    // the card's colour and loses its contrast); a month's wide bars are filled.
    const [claude] = container.querySelectorAll("svg .chart-plot-series");
    const bandwidth = Number(claude!.getAttribute("stroke-width"));
    expect(claude).toHaveAttribute("fill", "none");
    expect(claude).toHaveAttribute("stroke", "#2563EB");
    expect(claude).not.toHaveAttribute("stroke-opacity");
    expect(bandwidth).toBeGreaterThan(0.3);
    expect(bandwidth).toBeLessThan(1);
  });

  it("a month of days draws filled bars with rounded tops", () => {
    const { container } = render(<CartesianPlot {...sourceProps(30)} />);
    const [claude] = container.querySelectorAll("svg .chart-plot-series");
    expect(claude).toHaveAttribute("fill", "#2563EB");
    expect(claude).not.toHaveAttribute("fill-opacity");
    expect(claude).not.toHaveAttribute("stroke");
    expect(claude!.getAttribute("d")).toContain("Q");
  });

  it("hovering a day shows its date and each series in its colour; leaving hides it", () => {
    render(<CartesianPlot {...sourceProps(30)} />);
    hoverCategory(3, 30);
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent(days(30)[3]!);
    const rows = [...document.querySelectorAll(".chart-tooltip-row")];
    expect(rows.map((r) => r.textContent)).toEqual(["Claude8", "Codex4"]);
    expect(rows.map((r) => (r.querySelector(".chart-tooltip-dot") as HTMLElement).style.backgroundColor)).toEqual([
      "rgb(37, 99, 235)",
      "rgb(124, 58, 237)",
    ]);
    expect(document.querySelectorAll(".chart-plot-cursor")).toHaveLength(1);
    hoverCategory(29, 30);
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent(days(30)[29]!);
    fireEvent.mouseLeave(plot());
    expect(tooltip()).toBeNull();
  });

  it("the keyboard moves the tooltip and reads each entry out; Escape closes it", () => {
    render(<CartesianPlot {...sourceProps(5)} />);
    const live = document.querySelector("[aria-live='polite']")!;
    act(() => plot().focus());
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2024-05-01");
    expect(live).toHaveTextContent("2024-05-01: Claude 0, Codex 0");
    fireEvent.keyDown(plot(), { key: "ArrowRight" });
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2024-05-02");
    expect(live).toHaveTextContent("2024-05-02: Claude 7, Codex 3");
    fireEvent.keyDown(plot(), { key: "End" });
    expect(live).toHaveTextContent("2024-05-05");
    fireEvent.keyDown(plot(), { key: "ArrowRight" });
    expect(live).toHaveTextContent("2024-05-05");
    fireEvent.keyDown(plot(), { key: "Home" });
    expect(live).toHaveTextContent("2024-05-01");
    fireEvent.keyDown(plot(), { key: "Escape" });
    expect(tooltip()).toBeNull();
  });

  it("describes the data as text for assistive technology", () => {
    render(<CartesianPlot {...sourceProps(731, { at: 100, value: 5_000 })} />);
    expect(plot()).toHaveAccessibleDescription(
      expect.stringMatching(
        /^Sessions by source: 731 entries from 2024-05-01 to 2026-05-01\. Claude: total [\d,]+, highest 5,000 at 2024-08-09\. Codex: total [\d,]+, highest 4 at 2024-05-04\./,
      ),
    );
  });

  it("5,000 sessions in one day: the value axis reaches it and reads it grouped", () => {
    render(<CartesianPlot {...sourceProps(731, { at: 100, value: 5_000 })} />);
    const values = [...document.querySelectorAll(".chart-plot-value-axis text")].map((t) => t.textContent);
    expect(values[0]).toBe("0");
    expect(Number(values.at(-1)!.replace(/,/g, ""))).toBeGreaterThanOrEqual(5_000);
    expect(values.at(-1)).toMatch(/^\d,\d{3}$/);
  });

  it("one day of 10^12 tokens keeps compact, readable value labels", () => {
    const categories = days(731);
    render(
      <CartesianPlot label="Tokens by project" kind="bars" stacked categories={categories}
        series={[{ key: "project0", name: "alpha", colour: "#2563EB",
          values: categories.map((_, i) => (i === 400 ? 1e12 : 1_000 + i)) }]}
        valueAxisWidth={52} valueTickText={formatCompact} valueText={formatCount} />,
    );
    const values = [...document.querySelectorAll(".chart-plot-value-axis text")].map((t) => t.textContent ?? "");
    expect(values.at(-1)).toBe("1T");
    for (const text of values) expect(estimateTextWidth(text)).toBeLessThanOrEqual(52 - 8);
  });

  it("a range of one day draws one bar and labels it inside the drawing", () => {
    const { container } = render(<CartesianPlot {...sourceProps(1)} />);
    expect(categoryLabels().map((l) => l.text)).toEqual(["2024-05-01"]);
    expectNoOverlap(categoryLabels(), 440);
    expect(container.querySelector("[data-series='claude']")?.getAttribute("d")).toBe("");
    expect(container.querySelector("[data-series='codex']")?.getAttribute("d")).toBe("");
  });

  it("a window resized from 1,100 to 800 px while shown: fewer labels, still apart, hover follows the new width", () => {
    render(<CartesianPlot {...sourceProps(731)} />);
    const wide = categoryLabels();
    resizeTo(290);
    expect(screen.getByRole("group", { name: "Sessions by source plot" }).querySelector("svg")?.getAttribute("width")).toBe("290");
    const narrow = categoryLabels();
    expect(narrow.length).toBeLessThan(wide.length);
    expectNoOverlap(narrow, 290);
    // The last day now sits at the right end of the narrower plot.
    fireEvent.mouseMove(plot(), { clientX: 290 - 12 - 0.1, clientY: 50 });
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2026-05-01");
  });

  it("a theme switch while a tooltip is open keeps the tooltip and its rows", () => {
    render(<CartesianPlot {...sourceProps(30)} />);
    hoverCategory(3, 30);
    const before = tooltip()?.textContent;
    act(() => {
      document.documentElement.setAttribute("data-color-scheme", "dark");
      document.documentElement.classList.add("dark");
    });
    expect(tooltip()?.textContent).toBe(before);
    hoverCategory(4, 30);
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent(days(30)[4]!);
  });

  it("new data with fewer days closes a tooltip that pointed past the end", () => {
    const { rerender } = render(<CartesianPlot {...sourceProps(30)} />);
    hoverCategory(29, 30);
    expect(tooltip()).not.toBeNull();
    rerender(<CartesianPlot {...sourceProps(7)} />);
    expect(tooltip()).toBeNull();
  });

  it("a duration line: value ticks in minutes, the tooltip in min, an active dot on the hovered day", () => {
    const { container } = render(
      <CartesianPlot label="Average duration" kind="line" categories={["2026-12-01", "2026-12-02", "2026-12-03"]}
        series={[{ key: "averageMinutes", name: "Average duration", colour: "#2563EB", values: [1, 30, 2] }]}
        valueAxisWidth={44} valueTickText={(v) => `${v}m`} valueText={(v) => `${v} min`} />,
    );
    const values = [...container.querySelectorAll(".chart-plot-value-axis text")].map((t) => t.textContent);
    expect(values[0]).toBe("0m");
    expect(values.every((v) => /^\d+m$/.test(v ?? ""))).toBe(true);
    // Points run from the left edge of the area to its right edge: the middle day sits in the middle.
    fireEvent.mouseMove(screen.getByRole("group", { name: "Average duration plot" }), { clientX: (44 + 428) / 2, clientY: 50 });
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2026-12-02");
    expect(document.querySelector(".chart-tooltip-row")).toHaveTextContent("Average duration30 min");
    expect(container.querySelectorAll(".chart-plot-active-dot")).toHaveLength(1);
    expect(container.querySelector(".chart-plot-active-dot")?.getAttribute("r")).toBe("5");
  });

  it("draws nothing before it has a width", () => {
    plots.setWidth(0);
    const { container } = render(<CartesianPlot {...sourceProps(30)} />);
    expect(container.querySelector("svg")).toBeNull();
  });
});
