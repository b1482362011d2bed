// Each route's error boundary against the fake bridge: a view that throws while drawing (an answer of a shape it
// cannot draw) leaves the navigation bar and a panel with the ways on instead of an empty window; "Try again" loads
// the view's data anew, and any move elsewhere draws the next view.
import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { bootStatus, portfolioOf, portfolioProject, settings } from "../test/fixtures";
import { renderApp } from "../test/render-app";
import type { GlobalChartData } from "../types/api";

const chartData: GlobalChartData = {
  sessionsPerDayBySource: [],
  tokensPerDayByProject: [],
  timeOfDayHistogram: [],
  dayOfWeekDistribution: [],
};
// What no answer holds: a list that is a number.
const brokenCharts = { ...chartData, sessionsPerDayBySource: 5 };

/** The boundary's panel, an alert around its heading. */
const panel = async () =>
  (await screen.findByRole("heading", { name: "This view could not be shown" })).closest<HTMLElement>("[role='alert']")!;
const nav = () => screen.getByRole("navigation", { name: "Main" });

beforeEach(() => {
  // React reports each error a boundary catches on the console; the tests look at the page instead.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

function sessionsBridge() {
  let charts: unknown = brokenCharts;
  const bridge = installFakeBridge()
    .answer("get_boot_status", bootStatus)
    .answer("get_settings", settings)
    .answer("get_portfolio", portfolioOf([portfolioProject("p-1", "alpha")]))
    .on("list_global_sessions", (args) => ({ rows: [], total: 0, page: args.page, pageSize: args.pageSize }))
    .on("get_global_chart_data", () => charts);
  return { bridge, mend: () => (charts = chartData) };
}

describe("a view that throws while drawing", () => {
  it("shows a message, the navigation bar, Try again and the way back to the portfolio", async () => {
    sessionsBridge();
    renderApp("/sessions");
    const alert = await panel();
    expect(within(alert).getByRole("heading", { level: 1, name: "This view could not be shown" })).toBeInTheDocument();
    expect(alert).toHaveTextContent("Some of its data could not be drawn. Try again; if it keeps failing, rebuild the cache in Settings.");
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeInTheDocument();
    expect(within(nav()).getAllByRole("link")).toHaveLength(3);

    await userEvent.click(within(alert).getByRole("link", { name: "Back to Portfolio" }));
    expect(window.location.pathname).toBe("/");
    expect(await screen.findByRole("link", { name: "alpha" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "This view could not be shown" })).toBeNull();
  });

  it("Try again asks for the view's data anew and draws it", async () => {
    const { bridge, mend } = sessionsBridge();
    renderApp("/sessions");
    const alert = await panel();
    const asked = bridge.callsOf("get_global_chart_data").length;
    mend();
    await userEvent.click(within(alert).getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("group", { name: "Global session charts" })).toBeInTheDocument();
    expect(bridge.callsOf("get_global_chart_data").length).toBeGreaterThan(asked);
    expect(screen.queryByRole("heading", { name: "This view could not be shown" })).toBeNull();
  });

  it("on the portfolio offers Try again only, and the navigation still leads to the other views", async () => {
    installFakeBridge()
      .answer("get_boot_status", bootStatus)
      .answer("get_settings", settings)
      .answer("get_portfolio", portfolioOf([]))
      .answer("get_portfolio_heatmap", 5)
      .on("list_global_sessions", (args) => ({ rows: [], total: 0, page: args.page, pageSize: args.pageSize }))
      .answer("get_global_chart_data", chartData);
    renderApp("/");
    const alert = await panel();
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeInTheDocument();
    expect(within(alert).queryByRole("link")).toBeNull();

    await userEvent.click(within(nav()).getByRole("link", { name: "Sessions" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Sessions" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "This view could not be shown" })).toBeNull();
  });
});
