// The sessions view against the fake bridge, with the clock and timers faked: the URL is the store, number fields
// debounce on their own timers, a picked range is saved only when it should be, and the two queries fail apart.
import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../../test/fake-bridge";
import { emptyPortfolio, projectSummary, settings, storeError } from "../../../test/fixtures";
import { renderApp } from "../../../test/render-app";
import type { AppSettings, GlobalChartData, GlobalSessionRow, Portfolio } from "../../../types/api";

const NOW = new Date(2026, 11, 14, 15, 30);


const portfolio: Portfolio = {
  ...emptyPortfolio,
  projects: [
    { ...projectSummary("alpha-1234abcd", "Alpha"), sessionSparkline7d: [], sessionsLast7d: 0 },
    { ...projectSummary("beta-99", "Beta"), sessionSparkline7d: [], sessionsLast7d: 0 },
  ],
};

const chartData: GlobalChartData = {
  sessionsPerDayBySource: [{ date: "2026-12-14", claude: 1, codex: 2 }],
  tokensPerDayByProject: [],
  timeOfDayHistogram: [],
  dayOfWeekDistribution: [],
};

const sessionRow = (id: string): GlobalSessionRow => ({
  id,
  source: "claude",
  projectId: "alpha-1234abcd",
  projectName: "Alpha",
  sourcePath: `/home/dev/.claude/projects/x/${id}.jsonl`,
  startedAt: NOW.getTime(),
  endedAt: null,
  durationMs: 60_000,
  messageCount: 2,
  tokensIn: 10,
  tokensOut: 5,
  tokenTotal: 15,
  model: null,
});

interface Setup {
  settingsAnswer?: AppSettings | "fail" | "never";
  failPage?: boolean;
  failCharts?: boolean;
  total?: number;
}

function setUpBridge({ settingsAnswer = settings, failPage = false, failCharts = false, total = 250 }: Setup = {}) {
  return installFakeBridge()
    .on("get_settings", () =>
      settingsAnswer === "fail"
        ? Promise.reject(storeError("database is locked"))
        : settingsAnswer === "never"
          ? new Promise(() => {})
          : settingsAnswer,
    )
    .answer("get_portfolio", portfolio)
    .on("list_global_sessions", (args) =>
      failPage
        ? Promise.reject(storeError("invalid"))
        : { rows: [sessionRow(`s${String(args.page)}`)], total, page: args.page, pageSize: args.pageSize },
    )
    .on("get_global_chart_data", () => (failCharts ? Promise.reject(storeError("invalid")) : chartData))
    .on("save_settings", (args) => args.input);
}

/**
 * Lets `ms` pass, then settles what that started (bridge answers, the cache's batched notifications, renders):
 * three more 1 ms steps, since zero-delay timers set while the clock ticks run only on a later tick.
 */
const flush = async (ms = 0) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  for (let i = 0; i < 3; i += 1) await act(() => vi.advanceTimersByTimeAsync(1));
};

const query = () => new URLSearchParams(window.location.search);
const lastFilters = (bridge: FakeBridge) => bridge.callsOf("list_global_sessions").at(-1)?.args.filters;

async function open(route: string, setup: Setup = {}) {
  const bridge = setUpBridge(setup);
  const pushes = vi.spyOn(window.history, "pushState");
  renderApp(route);
  await flush();
  await flush();
  const user = userEvent.setup({ delay: null });
  return { bridge, pushes, user };
}

async function pick(user: ReturnType<typeof userEvent.setup>, select: string, option: string) {
  await user.click(screen.getByRole("combobox", { name: select }));
  await user.click(await screen.findByRole("option", { name: option }));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  // Testing Library settles each user action with a zero-delay timer, which it advances itself only when it sees
  // Jest's fake timers; this shim lets it recognise Vitest's.
  vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("preparing", () => {
  it("runs no session query until the settings arrive", async () => {
    const { bridge } = await open("/sessions?range=all", { settingsAnswer: "never" });
    await flush(10_000);
    expect(screen.getByText("Preparing filters")).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 2, name: "Preparing session view" })).toBeInTheDocument();
    expect(screen.getByLabelText("Loading sessions table")).toHaveTextContent("Session table loading");
    expect(bridge.callsOf("list_global_sessions")).toHaveLength(0);
    expect(bridge.callsOf("get_global_chart_data")).toHaveLength(0);
  });

  it("settings that fail give the 7-day range and save nothing", async () => {
    const { bridge } = await open("/sessions", { settingsAnswer: "fail" });
    await flush(7_000);
    await flush();
    expect(screen.getByRole("combobox", { name: "Date range" })).toHaveTextContent("Last 7 days");
    expect(lastFilters(bridge)).toEqual({
      startedAfter: new Date(2026, 11, 8).getTime(),
      startedBefore: new Date(2026, 11, 15).getTime(),
    });
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
  });
});

describe("number fields", () => {
  it("typing 1, 5 within 300 ms pushes one URL with dmin=15, 300 ms after the last key", async () => {
    const { bridge, pushes, user } = await open("/sessions?page=3");
    const before = bridge.callsOf("list_global_sessions").length;
    await user.type(screen.getByRole("spinbutton", { name: "Minimum duration" }), "15");
    await flush(290);
    expect(pushes).not.toHaveBeenCalled();
    expect(bridge.callsOf("list_global_sessions")).toHaveLength(before);
    await flush(10);
    expect(pushes).toHaveBeenCalledTimes(1);
    expect(query().get("dmin")).toBe("15");
    expect(query().has("page")).toBe(false);
    expect(lastFilters(bridge)).toMatchObject({ durationMinMs: 900_000 });
    expect(screen.getByText("Duration: >= 15m")).toBeInTheDocument();
  });

  it("two fields debounce apart, and a source picked meanwhile is kept", async () => {
    const { pushes, user } = await open("/sessions?range=all");
    await user.type(screen.getByRole("spinbutton", { name: "Minimum duration" }), "5");
    await flush(200);
    await user.type(screen.getByRole("spinbutton", { name: "Maximum tokens" }), "900");
    await pick(user, "Source", "Codex");
    expect(query().get("source")).toBe("codex");
    await flush(100);
    expect(query().get("dmin")).toBe("5");
    expect(query().has("tmax")).toBe(false);
    expect(screen.getByRole("spinbutton", { name: "Maximum tokens" })).toHaveValue(900);
    await flush(300);
    expect(Object.fromEntries(query())).toEqual({ range: "all", source: "codex", dmin: "5", tmax: "900" });
    expect(pushes).toHaveBeenCalledTimes(3);
  });

  it("a member changed elsewhere resets its field and cancels its timer", async () => {
    const { user } = await open("/sessions?range=all&tmin=5");
    const field = screen.getByRole("spinbutton", { name: "Minimum tokens" });
    expect(field).toHaveValue(5);
    await user.clear(field);
    await user.type(field, "77");
    await user.click(screen.getByRole("button", { name: "Remove tokens filter" }));
    await flush();
    expect(field).toHaveValue(null);
    await flush(1_000);
    expect(query().has("tmin")).toBe(false);
  });

  it("a fractional token bound is sent rounded, so both requests stay valid", async () => {
    const { bridge } = await open("/sessions?range=all&tmin=1.5&tmax=1.5");
    expect(lastFilters(bridge)).toEqual({ tokensMin: 2, tokensMax: 1 });
    expect(bridge.callsOf("get_global_chart_data").at(-1)?.args.filters).toEqual({ tokensMin: 2, tokensMax: 1 });
    expect(screen.getByText("Tokens: 1.5-1.5")).toBeInTheDocument();
  });
});

describe("date range", () => {
  it.each([
    ["All over 7d saves the whole record once", "7d", "All", [{ ...settings, globalSessionsDefaultRange: "all" }]],
    ["30d over 30d saves nothing", "30d", "Last 30 days", []],
    ["Today saves nothing", "7d", "Today", []],
    ["Custom saves nothing", "7d", "Custom", []],
  ])("%s", async (_name, stored, label, saves) => {
    const { bridge, user } = await open("/sessions?range=90d&page=4", {
      settingsAnswer: { ...settings, globalSessionsDefaultRange: stored },
    });
    await pick(user, "Date range", label);
    expect(bridge.callsOf("save_settings").map((call) => call.args.input)).toEqual(saves);
    expect(query().has("page")).toBe(false);
  });

  it("Today puts today's date into from and to; Custom shows empty date fields and sends no bound", async () => {
    const { bridge, user } = await open("/sessions");
    await pick(user, "Date range", "Today");
    expect(Object.fromEntries(query())).toEqual({ range: "today", from: "2026-12-14", to: "2026-12-14" });
    await pick(user, "Date range", "Custom");
    expect(Object.fromEntries(query())).toEqual({ range: "custom" });
    expect(screen.getByLabelText("From")).toHaveValue("");
    expect(screen.getByLabelText("To")).toHaveValue("");
    expect(lastFilters(bridge)).toEqual({});
  });
});

describe("URL changes", () => {
  it("Clear all on page 3 pushes an empty query", async () => {
    const { user } = await open("/sessions?range=all&source=claude&dmin=5&page=3");
    await user.click(screen.getByRole("button", { name: "Clear all" }));
    await flush();
    expect(window.location.pathname).toBe("/sessions");
    expect(window.location.search).toBe("");
    expect(screen.getByRole("combobox", { name: "Date range" })).toHaveTextContent("Last 7 days");
    expect(screen.queryByRole("group", { name: "Active filters" })).toBeNull();
  });

  it("paging keeps the filters; a sort change returns to page 1; back restores the earlier page", async () => {
    const { user } = await open("/sessions?range=all&source=codex");
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await flush();
    expect(Object.fromEntries(query())).toEqual({ range: "all", source: "codex", page: "2" });
    expect(screen.getByText("Page 2 of 3")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Duration" }));
    await flush();
    expect(Object.fromEntries(query())).toEqual({ range: "all", source: "codex", sort: "durationMs" });
    act(() => window.history.back());
    await flush();
    await flush();
    expect(Object.fromEntries(query())).toEqual({ range: "all", source: "codex", page: "2" });
    expect(screen.getByText("Page 2 of 3")).toBeInTheDocument();
  });

  it("paging: the table's card holds its height while the next page loads, so the window does not jump", async () => {
    // Sizes as the window would report them: the table card is 900 px high once it shows rows.
    const reports: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly callback: (entries: unknown[]) => void) {}
        observe(element: Element) {
          if (element.classList.contains("sessions-table-card")) {
            reports.push(() => this.callback([{ borderBoxSize: [{ blockSize: 900 }] }]));
          }
        }
        unobserve() {}
        disconnect() {}
      },
    );
    const { bridge, user } = await open("/sessions?range=all&source=codex");
    expect(screen.getByText("Page 1 of 3")).toBeInTheDocument();
    act(() => reports.forEach((report) => report()));
    bridge.on("list_global_sessions", () => new Promise(() => {}));
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await flush();
    const card = document.querySelector(".sessions-table-card") as HTMLElement;
    expect(card.querySelector(".table-skeleton")).not.toBeNull();
    expect(card.style.minHeight).toBe("900px");
  });

  it("an unknown project id: no select label, the raw id in its chip, and it still filters", async () => {
    const { bridge } = await open(`/sessions?range=all&project=${encodeURIComponent("gone/1 ?#")}`);
    expect(screen.getByRole("combobox", { name: "Project" })).toHaveTextContent(/^$/);
    expect(screen.getByText("Project: gone/1 ?#")).toBeInTheDocument();
    expect(lastFilters(bridge)).toEqual({ projectId: "gone/1 ?#" });
  });

  it("a known project shows its name in the select and the chip; removing the chip drops it and the page", async () => {
    const { user } = await open("/sessions?project=alpha-1234abcd&page=2");
    expect(screen.getByRole("combobox", { name: "Project" })).toHaveTextContent("Alpha");
    expect(screen.getByText("Project: Alpha")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Remove project filter" }));
    await flush();
    expect(Object.fromEntries(query())).toEqual({ range: "7d", from: "2026-12-08", to: "2026-12-14" });
  });

  it("unmatched with a project: the select is disabled, no projectId is sent, both chips show", async () => {
    const { bridge } = await open("/sessions?range=all&unmatched=true&project=alpha-1234abcd");
    expect(screen.getByRole("combobox", { name: "Project" })).toBeDisabled();
    expect(lastFilters(bridge)).toEqual({ unmatchedOnly: true });
    const chips = screen.getByRole("group", { name: "Active filters" });
    expect(within(chips).getByText("Project: Alpha")).toBeInTheDocument();
    expect(within(chips).getByText("Unmatched only")).toBeInTheDocument();
  });

  it("checking Unmatched only clears the project", async () => {
    const { user } = await open("/sessions?range=all&project=alpha-1234abcd&page=5");
    await user.click(screen.getByRole("checkbox", { name: "Unmatched only" }));
    await flush();
    expect(Object.fromEntries(query())).toEqual({ range: "all", unmatched: "true" });
  });
});

describe("failures", () => {
  it.each([
    ["a failing page beside working charts", { failPage: true }, true, false],
    ["failing charts beside a working page", { failCharts: true }, false, true],
  ])("%s", async (_name, setup, tableAlert, chartsAlert) => {
    await open("/sessions?range=all", setup);
    await flush(7_000);
    await flush();
    const alerts = screen.queryAllByRole("alert").map((a) => a.textContent);
    expect(alerts.some((t) => t?.includes("Sessions could not be loaded"))).toBe(tableAlert);
    expect(alerts.some((t) => t?.includes("Charts could not be loaded"))).toBe(chartsAlert);
    expect(screen.queryByText("Page 1 of 3") !== null).toBe(!tableAlert);
    expect(screen.getByRole("region", { name: "Filter sessions" })).toBeInTheDocument();
  });

  it("shows the count in the header and a stale page with Previous enabled", async () => {
    await open("/sessions?range=all&page=9", { total: 150 });
    expect(screen.getByText("150 sessions")).toBeInTheDocument();
    expect(screen.getByText("Page 9 of 2")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous page" })).toBeEnabled();
  });
});
