// The card and the tooltip, which jsdom can render (the plots themselves draw nothing at zero size here).
import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { formatCount } from "../format";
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
