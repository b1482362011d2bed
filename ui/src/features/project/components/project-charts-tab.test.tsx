// The Charts tab's day axis per range against the fake bridge: every day from the range's first day to the day of
// the latest session (the backend counts the range back from it), "All" from the data's first day to its last, the
// duration line broken at days without an average, and the tokens drawn in the project's own colour.
import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/query-client";
import { installFakeBridge } from "../../../test/fake-bridge";
import { stubPlotWidth } from "../../../test/plot-width";
import type { ChartRange, ProjectChartData } from "../../../types/api";
import { projectColour } from "../../../widgets/charts/palette";
import { ProjectChartsTab } from "./project-charts-tab";

const ID = "atlas-9e0f13b7";

/** Sessions on the given days; durations only on `timed` days. */
function chartData(days: readonly string[], timed: readonly string[] = days): ProjectChartData {
  return {
    sessionsPerDay: days.map((date) => ({ date, count: 2 })),
    tokensPerDay: days.map((date) => ({ date, tokens: 1_000 })),
    averageDurationPerDay: timed.map((date) => ({ date, averageDurationMs: 600_000 })),
    milestoneVelocity: [],
  };
}

const ANSWERS: Record<ChartRange, ProjectChartData> = {
  // The latest session on 20 March: the range starts on 19 February and holds the change to summer time (8 March).
  "30d": chartData(["2026-03-01", "2026-03-08", "2026-03-20"]),
  // Four sessions' days of seven, one of them without a known duration (13 April).
  "7d": chartData(["2026-04-12", "2026-04-13", "2026-04-16"], ["2026-04-12", "2026-04-16"]),
  "90d": chartData(["2026-04-16"]),
  all: chartData(["2024-05-01", "2026-04-30"]),
};

/** The tab at a card's width, over a bridge that answers each range from ANSWERS. */
function renderTab() {
  stubPlotWidth(440);
  installFakeBridge().on("get_project_chart_data", (args) => ANSWERS[args.range as ChartRange]);
  const user = userEvent.setup();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ProjectChartsTab projectId={ID} />
    </QueryClientProvider>,
  );
  return user;
}

const description = (title: string) =>
  screen.getByRole("group", { name: `${title} plot` }).getAttribute("aria-describedby") ?? "";
const summary = (title: string) => document.getElementById(description(title))?.textContent ?? "";

describe("ProjectChartsTab day axis", () => {
  it.each<[ChartRange, string, string, number]>([
    ["30d", "2026-02-19", "2026-03-20", 30],
    ["7d", "2026-04-10", "2026-04-16", 7],
    ["90d", "2026-01-17", "2026-04-16", 90],
    ["all", "2024-05-01", "2026-04-30", 730],
  ])("%s draws every day from %s to %s", async (range, first, last, count) => {
    const user = renderTab();
    if (range !== "30d") await user.click(screen.getByRole("button", { name: range === "all" ? "All" : range }));
    await screen.findByRole("group", { name: "Sessions per day plot" });
    for (const title of ["Sessions per day", "Tokens per day", "Average duration"]) {
      expect(summary(title)).toContain(`${title}: ${count} entries from ${first} to ${last}.`);
    }
    // The tokens take the project's own colour (bars narrower than a pixel are stroked in it).
    const tokens = screen.getByRole("region", { name: "Tokens per day chart" });
    const bars = within(tokens).getByRole("group", { name: "Tokens per day plot" }).querySelector(".chart-plot-series");
    expect([bars?.getAttribute("fill"), bars?.getAttribute("stroke")]).toContain(projectColour(ID));
  });

  it("the duration line breaks at days without an average", async () => {
    const user = renderTab();
    await user.click(screen.getByRole("button", { name: "7d" }));
    const line = await screen.findByRole("group", { name: "Average duration plot" });
    // 12 and 16 April have an average; 13 April has sessions without one, the other days none: two lone points.
    const [curve, dots] = [...line.querySelectorAll(".chart-plot-series path")].map((p) => p.getAttribute("d") ?? "");
    expect(curve?.split("M").filter(Boolean)).toHaveLength(2);
    expect(dots?.split("M").filter(Boolean)).toHaveLength(2);
  });
});
