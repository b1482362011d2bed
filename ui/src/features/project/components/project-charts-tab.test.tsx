// The Charts tab's day axis per range against the fake bridge: every day from the range's first day to the day of
// the latest session (the backend counts the range back from it), "All" from the data's first day to its last, the
// duration line broken at days without an average, and the tokens drawn in the project's colour: its own, or the
// one the portfolio settles, which the sessions view's chart draws too.
import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/query-client";
import { installFakeBridge } from "../../../test/fake-bridge";
import { stubPlotWidth } from "../../../test/plot-width";
import { portfolioOf, portfolioProject } from "../../../test/fixtures";
import type { ChartRange, ProjectChartData } from "../../../types/api";
import { PROJECT_PALETTE, portfolioColours, projectColour, projectSlot } from "../../../widgets/charts/palette";
import { projectTokenSeries } from "../../../widgets/charts/series";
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

/** The tab at a card's width, over a bridge that answers each range from ANSWERS (and no portfolio). */
function renderTab(projectId = ID, bridge = installFakeBridge()) {
  stubPlotWidth(440);
  bridge.on("get_project_chart_data", (args) => ANSWERS[args.range as ChartRange]);
  const user = userEvent.setup();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ProjectChartsTab projectId={projectId} />
    </QueryClientProvider>,
  );
  return user;
}

/** The colour the Tokens per day bars are drawn in (bars narrower than a pixel are stroked in it). */
function tokensColour() {
  const tokens = screen.getByRole("region", { name: "Tokens per day chart" });
  const bars = within(tokens).getByRole("group", { name: "Tokens per day plot" }).querySelector(".chart-plot-series");
  return bars?.getAttribute("fill") === "none" ? bars.getAttribute("stroke") : bars?.getAttribute("fill");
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
    // Without a portfolio the tokens take the project's own colour.
    expect(tokensColour()).toBe(projectColour(ID));
  });

  it("draws the tokens in the colour the sessions view's chart gives the project beside one owning its slot", async () => {
    // Two projects whose ids own one palette slot: the later id in text order takes the next colour everywhere.
    const [earlier, later] = ["bs2bg-0a7d550d", "schedoodle-3f2a9c1e"];
    expect(projectSlot(earlier)).toBe(projectSlot(later));
    const portfolio = portfolioOf([portfolioProject(later, "schedoodle")], {
      hiddenProjects: [{ id: earlier, name: "BS2BG", rootPath: "/home/dev/BS2BG", nextCommand: "/vesk-next" }],
    });
    renderTab(later, installFakeBridge().answer("get_portfolio", portfolio));
    await screen.findByRole("group", { name: "Tokens per day plot" });
    // The sessions view's chart of both, coloured over the same portfolio.
    const { series } = projectTokenSeries(
      [earlier, later].map((projectId) => ({ date: "2026-03-20", projectId, projectName: projectId, tokens: 5 })),
      portfolioColours([earlier, later]),
    );
    const inSessionsView = series.find((s) => s.name === later)?.fill;
    expect(inSessionsView).toBe(PROJECT_PALETTE[projectSlot(later) + 1]);
    await waitFor(() => expect(tokensColour()).toBe(inSessionsView));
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
