// The card, the tooltip and the four global charts drawn at a card's width (a ResizeObserver stand-in reports it).
import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { fireEvent } from "@testing-library/react";
import { stubPlotWidth } from "../../../test/plot-width";
import { MemoryRouter } from "react-router";
import { formatCount } from "../format";
import { SERIES_COLOURS, projectColour } from "../palette";
import { ChartCard } from "./chart-card";
import { ChartTooltip } from "./chart-tooltip";
import { GlobalChartsGrid } from "./global-charts";

describe("ChartCard", () => {
  it.each([
    ["loading beats empty", true, true, "placeholder"],
    ["loading with data", true, false, "placeholder"],
    ["empty", false, true, "empty"],
    ["data", false, false, "chart"],
  ])("%s", (_name, loading, empty, shown) => {
    const { container } = render(
      <ChartCard title="Time of day" subtitle="Sessions by local start hour" loading={loading} empty={empty}>
        <div data-testid="plot" />
      </ChartCard>,
    );
    const card = screen.getByRole("region", { name: "Time of day chart" });
    expect(within(card).getByRole("heading", { level: 2, name: "Time of day" })).toHaveClass("chart-card-title");
    expect(container.querySelector(".chart-skeleton") !== null).toBe(shown === "placeholder");
    expect(screen.queryByText("No data for this period.") !== null).toBe(shown === "empty");
    expect(screen.queryByTestId("plot") !== null).toBe(shown === "chart");
    const body = container.querySelector(".chart-card-body")!;
    expect(body.getAttribute("aria-label")).toBe(loading ? "Loading Time of day" : null);
  });
});

describe("ChartTooltip", () => {
  it("shows nothing unless active with entries", () => {
    const { container, rerender } = render(<ChartTooltip active={false} label="Mon" payload={[{ value: 1 }]} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<ChartTooltip active label="Mon" payload={[]} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("labels the hour 0, one row per series with its colour, defaults for missing parts", () => {
    const { container } = render(
      <ChartTooltip
        active
        label={0}
        valueFormatter={formatCount}
        payload={[
          { name: "Alpha", color: "#7C3AED", value: 1_500_000 },
          { name: "Beta", color: "#059669", value: 3 },
          {},
        ]}
      />,
    );
    expect(container.querySelector(".chart-tooltip-label")).toHaveTextContent(/^0$/);
    const rows = [...container.querySelectorAll(".chart-tooltip-row")];
    expect(rows.map((row) => row.textContent)).toEqual(["Alpha1,500,000", "Beta3", "Value0"]);
    expect(rows.map((row) => (row.querySelector(".chart-tooltip-dot") as HTMLElement).style.backgroundColor)).toEqual([
      "rgb(124, 58, 237)",
      "rgb(5, 150, 105)",
      "rgb(37, 99, 235)",
    ]);
  });

  it("shows a value that is not a number as it is, and no label row without a label", () => {
    const { container } = render(<ChartTooltip active payload={[{ name: "Sessions", value: "n/a" }]} />);
    expect(container.querySelector(".chart-tooltip-label")).toBeNull();
    expect(container.querySelector(".chart-tooltip-row")).toHaveTextContent("Sessionsn/a");
  });
});

describe("GlobalChartsGrid", () => {
  const emptyData = { sessionsPerDayBySource: [], tokensPerDayByProject: [], timeOfDayHistogram: [], dayOfWeekDistribution: [] };

  it("shows the error section instead of the cards", () => {
    render(<GlobalChartsGrid data={undefined} loading={false} error />);
    const alert = screen.getByRole("alert");
    expect(within(alert).getByRole("heading", { level: 2 })).toHaveTextContent("Charts could not be loaded");
    expect(alert).toHaveTextContent("Rebuild the cache or re-index sessions and try again.");
    expect(screen.queryByRole("group", { name: "Global session charts" })).toBeNull();
  });

  it("four cards in order; all-zero hours and weekdays count as empty; loading shows placeholders", () => {
    const zeros = {
      ...emptyData,
      timeOfDayHistogram: Array.from({ length: 24 }, (_, hour) => ({ hour, count: 0 })),
      dayOfWeekDistribution: Array.from({ length: 7 }, (_, day) => ({ day, count: 0 })),
    };
    const { rerender, container } = render(
      <MemoryRouter>
        <GlobalChartsGrid data={zeros} loading={false} error={false} />
      </MemoryRouter>,
    );
    const grid = screen.getByRole("group", { name: "Global session charts" });
    expect(within(grid).getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Sessions by source",
      "Tokens by project",
      "Time of day",
      "Day of week",
    ]);
    expect(screen.getAllByText("No data for this period.")).toHaveLength(4);
    rerender(
      <MemoryRouter>
        <GlobalChartsGrid data={undefined} loading error={false} />
      </MemoryRouter>,
    );
    expect(container.querySelectorAll(".chart-skeleton")).toHaveLength(4);
    expect(screen.queryByText("No data for this period.")).toBeNull();
  });

  it("a chart with data shows its legend chips", () => {
    render(
      <GlobalChartsGrid
        data={{ ...emptyData, timeOfDayHistogram: [{ hour: 9, count: 2 }], dayOfWeekDistribution: [{ day: 0, count: 1 }] }}
        loading={false}
        error={false}
      />,
    );
    expect(screen.getByRole("group", { name: "Hour buckets" }).textContent).toBe("0:004:008:009:0012:0016:0020:00");
    expect(screen.getByRole("group", { name: "Weekday buckets" }).textContent).toBe("MonTueWedThuFriSatSun");
    expect(screen.getAllByText("No data for this period.")).toHaveLength(2);
  });
});

describe("the four global charts drawn", () => {
  const hover = (name: string, x: number) =>
    fireEvent.mouseMove(screen.getByRole("group", { name: `${name} plot` }), { clientX: x, clientY: 40 });
  const rowsOf = () =>
    [...document.querySelectorAll(".chart-tooltip-row")].map((row) => [
      row.textContent,
      (row.querySelector(".chart-tooltip-dot") as HTMLElement).style.backgroundColor,
    ]);

  /** The chips of a legend row: each chip's text and its swatch's colour (none without a swatch). */
  const chips = (label: string) =>
    [...screen.getByRole("group", { name: label }).querySelectorAll(".chart-legend-chip")].map((chip) => [
      chip.textContent,
      (chip.querySelector(".chart-legend-swatch") as HTMLElement | null)?.style.backgroundColor ?? null,
    ]);
  /** A hex colour as the page's style reports it. */
  const rgb = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    return `rgb(${r}, ${g}, ${b})`;
  };

  it("stacked series are one path each; a category with three series shows three rows in their colours", () => {
    stubPlotWidth(440);
    const day = (date: string, projectId: string | null, projectName: string, tokens: number) => ({ date, projectId, projectName, tokens });
    const { container } = render(
      <GlobalChartsGrid
        data={{
          sessionsPerDayBySource: [{ date: "2026-12-01", claude: 2, codex: 1 }],
          tokensPerDayByProject: [
            day("2026-12-01", "a", "Alpha", 1_500_000),
            day("2026-12-01", "b", "Beta", 10),
            day("2026-12-01", null, "Other", 3),
            day("2026-12-02", "a", "Alpha", 7),
          ],
          timeOfDayHistogram: [{ hour: 0, count: 4 }],
          dayOfWeekDistribution: [{ day: 0, count: 1 }],
        }}
        loading={false}
        error={false}
      />,
    );
    const tokens = screen.getByRole("region", { name: "Tokens by project chart" });
    expect([...tokens.querySelectorAll(".chart-plot-series")].map((p) => [p.getAttribute("data-series"), p.getAttribute("fill")])).toEqual([
      ["project0", projectColour("a")],
      ["project1", projectColour("b")],
      ["other", SERIES_COLOURS.other],
    ]);
    // The legend chips carry the same colours, by name.
    expect(chips("Project chart legend")).toEqual([
      ["Alpha", rgb(projectColour("a"))],
      ["Beta", rgb(projectColour("b"))],
      ["Other", rgb(SERIES_COLOURS.other)],
    ]);
    // The compact value axis reaches 1.5M; the tooltip groups the full number.
    expect([...tokens.querySelectorAll(".chart-plot-value-axis text")].map((t) => t.textContent)).toContain("1.5M");
    hover("Tokens by project", 100);
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2026-12-01");
    expect(rowsOf()).toEqual([
      ["Alpha1,500,000", rgb(projectColour("a"))],
      ["Beta10", rgb(projectColour("b"))],
      ["Other3", rgb(SERIES_COLOURS.other)],
    ]);
    // The next day has only Alpha: the tooltip lists only what that day holds.
    hover("Tokens by project", 400);
    expect(rowsOf()).toEqual([["Alpha7", rgb(projectColour("a"))]]);

    fireEvent.mouseLeave(screen.getByRole("group", { name: "Tokens by project plot" }));
    // Sessions by source: Claude at the bottom, Codex on top, and the series legend under the plot.
    hover("Sessions by source", 200);
    expect(rowsOf()).toEqual([
      ["Claude2", rgb(SERIES_COLOURS.primary)],
      ["Codex1", rgb(SERIES_COLOURS.secondary)],
    ]);
    expect(chips("Source chart legend")).toEqual([
      ["Claude", rgb(SERIES_COLOURS.primary)],
      ["Codex", rgb(SERIES_COLOURS.secondary)],
    ]);
    expect(container.querySelector(".chart-series-legend")?.textContent).toBe("ClaudeCodex");

    fireEvent.mouseLeave(screen.getByRole("group", { name: "Sessions by source plot" }));
    // The hour axis labels 0:00 to 20:00 every four hours; hovering hour 0 shows a label row holding 0.
    const hours = screen.getByRole("region", { name: "Time of day chart" });
    expect([...hours.querySelectorAll(".chart-plot-category-axis text")].map((t) => t.textContent)).toEqual([
      "0:00", "4:00", "8:00", "12:00", "16:00", "20:00",
    ]);
    hover("Time of day", 45);
    expect(document.querySelector(".chart-tooltip-label")?.textContent).toBe("0");
    expect(rowsOf()).toEqual([["Sessions4", "rgb(37, 99, 235)"]]);

    const weekdays = screen.getByRole("region", { name: "Day of week chart" });
    expect([...weekdays.querySelectorAll(".chart-plot-category-axis text")].map((t) => t.textContent)).toEqual([
      "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
    ]);
    // Hour and weekday chips name buckets, not series: no swatches.
    expect(chips("Hour buckets").every(([, colour]) => colour === null)).toBe(true);
  });

  // An older cache may hold a session of 1970 (a log's "timestamp": 0), which no axis of days reaches from today,
  // or one whose day could not be written at all: the per-day charts then draw the days they were given.
  it("survive the days of an older cache: a start in 1970 beside today's, and a day that is no text", () => {
    stubPlotWidth(440);
    const days = ["1970-01-01", "2026-04-10", null as unknown as string];
    render(
      <GlobalChartsGrid
        data={{
          sessionsPerDayBySource: days.map((date) => ({ date, claude: 1, codex: 0 })),
          tokensPerDayByProject: days.map((date) => ({ date, projectId: "a", projectName: "Alpha", tokens: 5 })),
          timeOfDayHistogram: [{ hour: 9, count: 3 }],
          dayOfWeekDistribution: [{ day: 1, count: 3 }],
        }}
        loading={false}
        error={false}
      />,
    );
    for (const name of ["Sessions by source", "Tokens by project"]) {
      const plot = screen.getByRole("group", { name: `${name} plot` });
      expect(plot.querySelector(".chart-plot-series")?.getAttribute("d")).toMatch(/V/);
    }
  });

  it("the two per-day charts draw every day of the filters' range on one axis, empty days without bars", () => {
    stubPlotWidth(440);
    // A week with sessions on four days; the tokens' days are those days too.
    const days = ["2026-04-10", "2026-04-12", "2026-04-15", "2026-04-16"];
    render(
      <GlobalChartsGrid
        data={{
          sessionsPerDayBySource: days.map((date) => ({ date, claude: 1, codex: 0 })),
          tokensPerDayByProject: days.map((date) => ({ date, projectId: "a", projectName: "Alpha", tokens: 5 })),
          timeOfDayHistogram: [{ hour: 9, count: 4 }],
          dayOfWeekDistribution: [{ day: 1, count: 4 }],
        }}
        loading={false}
        error={false}
        firstDay="2026-04-10"
        lastDay="2026-04-16"
      />,
    );
    for (const name of ["Sessions by source", "Tokens by project"]) {
      const plot = screen.getByRole("group", { name: `${name} plot` });
      expect(document.getElementById(plot.getAttribute("aria-describedby") ?? "")).toHaveTextContent(
        `${name}: 7 entries from 2026-04-10 to 2026-04-16.`,
      );
      // Four bars, each standing at its own day's slot of seven: 0, 2, 5 and 6.
      const lefts = [...(plot.querySelector(".chart-plot-series")?.getAttribute("d") ?? "").matchAll(/M([\d.]+),/g)]
        .map((m) => Number(m[1]));
      expect(lefts).toHaveLength(4);
      const step = ((lefts[3] ?? 0) - (lefts[0] ?? 0)) / 6;
      expect(lefts.map((x) => Math.round((x - (lefts[0] ?? 0)) / step))).toEqual([0, 2, 5, 6]);
    }
    // An empty day's tooltip says it had no sessions.
    hover("Sessions by source", 44 + ((440 - 12 - 44) / 7) * 1.5);
    expect(document.querySelector(".chart-tooltip-label")).toHaveTextContent("2026-04-11");
    expect(rowsOf().map(([text]) => text)).toEqual(["Claude0", "Codex0"]);
  });
});
