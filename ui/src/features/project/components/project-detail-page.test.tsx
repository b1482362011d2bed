// The project view against the fake bridge with fake timers: the state order over the cache's real retry delays,
// the header actions and their message, the Sessions and Charts tabs' own state, the overview's excerpt and
// timeline, and "project:updated" refetching in place.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../../test/fake-bridge";
import { bootStatus, emptyPortfolio, projectSummary, settings, storeError } from "../../../test/fixtures";
import { renderApp } from "../../../test/render-app";
import type {
  MilestoneSummary,
  PhasePanel,
  ProjectChartData,
  ProjectSessionRow,
  ProjectSummary,
} from "../../../types/api";
import { renderExcerptLine } from "./project-overview-tab";

const ID = "alpha/1 #x";
const summary: ProjectSummary = {
  ...projectSummary(ID, "Alpha"),
  rootPath: "/home/dev/work/al pha",
  currentMilestoneName: "v1.0 Launch",
  currentPhaseNumber: "2",
  currentPhaseName: "Build",
  milestoneProgressPct: 42.5,
  nextCommand: "/vesk-execute-phase 2 --fast ",
};

const milestones: MilestoneSummary[] = [
  {
    name: "v0.9",
    progressPct: 100,
    phaseCount: 1,
    completedPhaseCount: 1,
    phases: [{ number: "1", name: "Setup", isCurrent: false, completedAt: 5, completedPlanCount: 1, totalPlanCount: 1 }],
  },
  {
    name: null,
    progressPct: 99.5,
    phaseCount: 2,
    completedPhaseCount: 0,
    phases: [
      { number: "2", name: "Build", isCurrent: true, completedAt: null, completedPlanCount: 3, totalPlanCount: 3 },
      { number: "3", name: null, isCurrent: false, completedAt: null, completedPlanCount: 0, totalPlanCount: 2 },
    ],
  },
];

const panel: PhasePanel = {
  phaseNumber: "2",
  phaseName: "Build",
  planPath: "/home/dev/work/al pha/.planning/phases/02/02-01-PLAN.md",
  statePath: "/home/dev/work/al pha/.planning/STATE.md",
  stateExcerpt: "## Position\r\n\r\n<img src=x onerror=alert(1)>",
  completedItemCount: 1,
  totalItemCount: 2,
  items: [
    { planPath: "p", ord: 0, text: "Write **tests**", checked: true, lineNo: 3 },
    { planPath: "p", ord: 1, text: "Ship", checked: false, lineNo: 4 },
  ],
};

const charts: ProjectChartData = {
  sessionsPerDay: [{ date: "2026-12-01", count: 2 }],
  tokensPerDay: [],
  averageDurationPerDay: [],
  milestoneVelocity: [],
};

const row = (id: string): ProjectSessionRow =>
  ({
    id,
    source: "claude",
    sourcePath: `/x/${id}.jsonl`,
    startedAt: 1_765_000_000_000,
    endedAt: null,
    durationMs: 60_000,
    messageCount: 2,
    tokensIn: 10,
    tokensOut: 5,
    tokenTotal: 15,
    model: null,
  }) as unknown as ProjectSessionRow;

function setUpBridge() {
  return installFakeBridge()
    .answer("get_boot_status", bootStatus)
    .answer("get_settings", settings)
    .answer("get_portfolio", emptyPortfolio)
    .on("get_project", (args) => (args.projectId === ID ? summary : Promise.reject(storeError("project not found"))))
    .answer("get_project_milestones", milestones)
    .answer("get_project_phase_panel", panel)
    .on("list_project_sessions", (args) => ({
      rows: [row(`s-${String(args.page)}-${String(args.sort)}`)],
      total: 250,
      page: args.page,
      pageSize: args.pageSize,
    }))
    .answer("get_project_chart_data", charts)
    .answer("plugin:opener|reveal_item_in_dir", null)
    .answer("plugin:opener|open_url", null)
    .answer("plugin:clipboard|write_text", null);
}

/** Lets `ms` pass, then settles what that started (bridge answers, batched cache notifications, renders). */
const flush = async (ms = 0) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  for (let i = 0; i < 3; i += 1) await act(() => vi.advanceTimersByTimeAsync(1));
};

async function open(bridge: FakeBridge = setUpBridge(), id = ID) {
  const rendered = renderApp(`/project/${encodeURIComponent(id)}`);
  await flush();
  await flush();
  const user = userEvent.setup({ delay: null });
  return { bridge, user, ...rendered };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("view states", () => {
  it("shows 'Loading project' through the retries of an unknown id, then the failure panel", async () => {
    const { bridge } = await open(setUpBridge(), "nope");
    expect(screen.getByText("Loading project")).toBeInTheDocument();
    await flush(1000);
    await flush(2000);
    expect(screen.getByText("Loading project")).toBeInTheDocument();
    expect(bridge.callsOf("get_project")).toHaveLength(3);
    await flush(4000);
    expect(bridge.callsOf("get_project")).toHaveLength(4);
    expect(screen.getByRole("heading", { name: "Project failed to load" })).toBeInTheDocument();
    expect(screen.getByText("Check the project cache and try again.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to Portfolio" })).toHaveAttribute("href", "/");
    expect(screen.queryByText("project not found")).not.toBeInTheDocument();
  });

  it("shows the project, summary and the Overview; a failed refetch replaces the data once retries are spent", async () => {
    const bridge = setUpBridge();
    const { queryClient } = await open(bridge);
    expect(screen.getByRole("heading", { level: 1, name: "Alpha" })).toBeInTheDocument();
    expect(screen.getByText("/home/dev/work/al pha")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "v1.0 Launch" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Phase 2: Build" })).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Milestone progress" })).toHaveAttribute("aria-valuenow", "43");
    expect(screen.getByText("43%")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Overview" })).toHaveAttribute("aria-selected", "true");

    bridge.on("get_project", () => Promise.reject(storeError("project not found")));
    void queryClient.invalidateQueries({ queryKey: ["project", ID] });
    await flush();
    // Still retrying: the data stays.
    await flush(3000);
    expect(screen.getByRole("heading", { level: 1, name: "Alpha" })).toBeInTheDocument();
    await flush(4000);
    expect(screen.getByRole("heading", { name: "Project failed to load" })).toBeInTheDocument();
    expect(screen.queryByText("Alpha")).not.toBeInTheDocument();
  });

  it("refetches the view's queries on 'project:updated' for this id, keeping the data; another id leaves them", async () => {
    const { bridge } = await open();
    const counts = () =>
      ["get_project", "get_project_milestones", "get_project_phase_panel"].map((c) => bridge.callsOf(c).length);
    const before = counts();
    bridge.on("get_project", () => new Promise(() => {}));
    act(() => bridge.emit("project:updated", { id: "other" }));
    await flush();
    expect(counts()).toEqual(before);
    act(() => bridge.emit("project:updated", { id: ID }));
    await flush();
    expect(counts()).toEqual(before.map((n) => n + 1));
    expect(screen.getByRole("heading", { level: 1, name: "Alpha" })).toBeInTheDocument();
    expect(screen.queryByText("Loading project")).not.toBeInTheDocument();
  });
});

describe("moving to another project's route", () => {
  it("keeps the selected tab and the action message; the queries switch to the new id", async () => {
    const OTHER = "beta-2";
    const bridge = setUpBridge().on("get_project", (args) =>
      args.projectId === ID ? summary : args.projectId === OTHER ? projectSummary(OTHER, "Beta") : Promise.reject(storeError("x")),
    );
    const { user } = await open(bridge);
    bridge.on("plugin:opener|reveal_item_in_dir", () => Promise.reject("refused"));
    await user.click(screen.getByRole("button", { name: "Open Folder" }));
    await user.click(screen.getByRole("tab", { name: "Charts" }));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("Action failed.");

    // The tray's navigation moves the page straight to the other project.
    act(() => bridge.emit("trayNavigate", { route: `/project/${OTHER}` }));
    await flush();
    await flush();
    expect(screen.getByRole("heading", { level: 1, name: "Beta" })).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Charts" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("alert")).toHaveTextContent("Action failed.");
    expect(bridge.callsOf("get_project_chart_data").at(-1)?.args).toEqual({ projectId: OTHER, range: "30d" });
  });
});

describe("header actions", () => {
  it("reveal and open get the root path, copy the exact next command; a later action clears the failure", async () => {
    const { bridge, user } = await open();
    await user.click(screen.getByRole("button", { name: "Open Folder" }));
    await user.click(screen.getByRole("button", { name: "Open in VS Code" }));
    await user.click(screen.getByRole("button", { name: "Copy next command" }));
    await flush();
    expect(bridge.callsOf("plugin:opener|reveal_item_in_dir")[0]?.args).toEqual({ path: "/home/dev/work/al pha" });
    expect(bridge.callsOf("plugin:opener|open_url")[0]?.args).toEqual({ url: "vscode://file/home/dev/work/al%20pha" });
    expect(bridge.callsOf("plugin:clipboard|write_text")[0]?.args).toEqual({ text: "/vesk-execute-phase 2 --fast " });
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    bridge.on("plugin:opener|reveal_item_in_dir", () => Promise.reject("refused"));
    await user.click(screen.getByRole("button", { name: "Open Folder" }));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Action failed. Check the configured project path and try again.",
    );
    let release: (v: null) => void = () => {};
    bridge.on("plugin:clipboard|write_text", () => new Promise((resolve) => (release = resolve)));
    await user.click(screen.getByRole("button", { name: "Copy next command" }));
    // The message goes as soon as the second action starts, before it settles.
    expect(screen.queryByText(/Action failed/)).not.toBeInTheDocument();
    release(null);
    await flush();
    expect(screen.queryByText(/Action failed/)).not.toBeInTheDocument();
  });
});

describe("sessions tab", () => {
  it("asks for 50 rows, returns to page 1 on a sort and forgets its page when left", async () => {
    const { bridge, user } = await open();
    await user.click(screen.getByRole("tab", { name: "Sessions" }));
    await flush();
    expect(screen.getByRole("link", { name: "See all sessions" })).toHaveAttribute(
      "href",
      `/sessions?project=${encodeURIComponent(ID)}`,
    );
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await flush();
    // A key with nothing cached shows the placeholder, not the previous page.
    bridge.on("list_project_sessions", (args) =>
      args.page === 3 ? new Promise(() => {}) : { rows: [row("z")], total: 250, page: args.page, pageSize: 50 },
    );
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await flush();
    expect(screen.getByRole("status", { name: "Loading sessions" })).toBeInTheDocument();
    expect(screen.queryByText("Page 2 of 5")).not.toBeInTheDocument();

    await user.click(screen.getByRole("tab", { name: "Overview" }));
    await user.click(screen.getByRole("tab", { name: "Sessions" }));
    await flush();
    expect(screen.getByText("Page 1 of 5")).toBeInTheDocument();
    expect(bridge.callsOf("list_project_sessions").at(-1)?.args).toMatchObject({
      sort: "startedAt",
      direction: "desc",
      page: 1,
    });

    await user.click(screen.getByRole("button", { name: "Next page" }));
    await flush();
    await user.click(screen.getByRole("button", { name: /Tokens In/ }));
    await flush();
    expect(bridge.callsOf("list_project_sessions").at(-1)?.args).toMatchObject({ sort: "tokensIn", page: 1 });
    expect(screen.getByText("Page 1 of 5")).toBeInTheDocument();
    expect(new Set(bridge.callsOf("list_project_sessions").map((c) => c.args.pageSize))).toEqual(new Set([50]));
  });

  it("shows the empty state with the link still there", async () => {
    const bridge = setUpBridge().answer("list_project_sessions", { rows: [], total: 0, page: 1, pageSize: 50 });
    const { user } = await open(bridge);
    await user.click(screen.getByRole("tab", { name: "Sessions" }));
    await flush();
    expect(screen.getByRole("heading", { name: "No sessions for this project" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "See all sessions" })).toBeInTheDocument();
  });
});

describe("charts tab", () => {
  it("starts at 30d, loads a new range, ignores the pressed range, and a failure replaces the tab until reopened", async () => {
    const bridge = setUpBridge();
    const { user } = await open(bridge);
    await user.click(screen.getByRole("tab", { name: "Charts" }));
    await flush();
    expect(bridge.callsOf("get_project_chart_data").at(-1)?.args).toEqual({ projectId: ID, range: "30d" });
    expect(screen.getByText("Last 30 days session volume")).toBeInTheDocument();
    const calls = bridge.callsOf("get_project_chart_data").length;
    await user.click(screen.getByRole("button", { name: "30d" }));
    await flush();
    expect(bridge.callsOf("get_project_chart_data")).toHaveLength(calls);

    bridge.on("get_project_chart_data", () => new Promise(() => {}));
    await user.click(screen.getByRole("button", { name: "All" }));
    await flush();
    expect(screen.getByRole("button", { name: "All" })).toHaveAttribute("aria-pressed", "true");
    expect(bridge.callsOf("get_project_chart_data").at(-1)?.args).toEqual({ projectId: ID, range: "all" });
    for (const title of ["Sessions per day", "Tokens per day", "Average duration", "Milestone velocity"]) {
      expect(screen.getByLabelText(`Loading ${title}`)).toBeInTheDocument();
    }
    expect(screen.getByText("All-time completed plans per week")).toBeInTheDocument();

    bridge.on("get_project_chart_data", () => Promise.reject(storeError("database is locked")));
    await user.click(screen.getByRole("button", { name: "7d" }));
    await flush();
    await flush(1000);
    await flush(2000);
    await flush(4000);
    expect(screen.getByRole("alert")).toHaveTextContent("Charts could not be loaded");
    expect(screen.queryByRole("group", { name: "Chart range" })).not.toBeInTheDocument();

    bridge.answer("get_project_chart_data", charts);
    await user.click(screen.getByRole("tab", { name: "Overview" }));
    await user.click(screen.getByRole("tab", { name: "Charts" }));
    await flush();
    expect(screen.getByRole("button", { name: "30d" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("overview tab", () => {
  it("draws the timeline, the checklist and the excerpt as text; the expanded milestone survives a refetch", async () => {
    const bridge = setUpBridge();
    const { user } = await open(bridge);
    const rows = screen.getAllByRole("button", { name: /%/ });
    expect(rows.map((r) => r.getAttribute("aria-expanded"))).toEqual(["false", "true"]);
    expect(rows[1]).toHaveTextContent("Milestone not available - 100%");
    expect(rows[1]).toHaveAttribute("aria-controls", "milestone-1-phases");
    const list = document.getElementById("milestone-1-phases");
    expect(list).not.toBeNull();
    expect(within(list as HTMLElement).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Phase 2: Build",
      "Phase 3: Phase not available",
    ]);
    const track = rows[1]!.querySelector(".timeline-track")!;
    expect(track.getAttribute("data-segments")!.split(" ")).toEqual(["completed", "future"]);
    // The completed phase is drawn as a solid layer over the left half.
    expect((track as HTMLElement).style.backgroundSize).toBe("50% 100%");

    // Collapsed by hand; the reversed list would start with position 0 open, so a reset would show.
    await user.click(rows[1]!);
    bridge.answer("get_project_milestones", [...milestones].reverse());
    act(() => bridge.emit("project:updated", { id: ID }));
    await flush();
    expect(screen.getAllByRole("button", { name: /%/ })[0]).toHaveTextContent("Milestone not available");
    expect(screen.getAllByRole("button", { name: /%/ }).map((r) => r.getAttribute("aria-expanded"))).toEqual([
      "false",
      "false",
    ]);

    expect(screen.getByText("1 of 2 plans complete")).toBeInTheDocument();
    expect(screen.getByText("Write **tests**")).toBeInTheDocument();
    const excerpt = screen.getByRole("region", { name: "Current Position" });
    expect(within(excerpt).getByRole("heading", { level: 2, name: "Position" })).toBeInTheDocument();
    expect(within(excerpt).getByText("<img src=x onerror=alert(1)>")).toBeInTheDocument();
    expect(excerpt.querySelector("img")).toBeNull();
    // The lines scroll in a box of their own; "Open STATE.md" sits under it, never over a line.
    const lines = excerpt.querySelector(".state-excerpt-scroll");
    expect(lines).toContainElement(within(excerpt).getByRole("heading", { level: 2, name: "Position" }));
    expect(lines).not.toContainElement(within(excerpt).getByRole("button", { name: "Open STATE.md" }));
    // The keyboard reaches the scrolling text itself (its arrow keys scroll it): a named region in the tab order,
    // right after the phase card's button and before "Open STATE.md".
    expect(within(excerpt).getByRole("region", { name: "Current Position text" })).toBe(lines);
    screen.getByRole("button", { name: "Open PLAN.md" }).focus();
    await user.tab();
    expect(lines).toHaveFocus();
    await user.tab();
    expect(within(excerpt).getByRole("button", { name: "Open STATE.md" })).toHaveFocus();

    await user.click(screen.getByRole("button", { name: "Open PLAN.md" }));
    await user.click(screen.getByRole("button", { name: "Open STATE.md" }));
    await flush();
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args.url)).toEqual([
      "vscode://file/home/dev/work/al%20pha/.planning/phases/02/02-01-PLAN.md",
      "vscode://file/home/dev/work/al%20pha/.planning/STATE.md",
    ]);
  });

  it.each([null, ""])("offers no 'Open PLAN.md' for plan path %j; a null excerpt shows the fallback", async (planPath) => {
    const bridge = setUpBridge().answer("get_project_phase_panel", { ...panel, planPath, stateExcerpt: null });
    bridge.on("plugin:opener|open_url", () => Promise.reject("refused"));
    const { user } = await open(bridge);
    expect(screen.queryByRole("button", { name: "Open PLAN.md" })).not.toBeInTheDocument();
    expect(screen.getByText("Current position is not available.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Open STATE.md" }));
    await flush();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("shows the alert card when a query fails, without touching the header", async () => {
    const bridge = setUpBridge().on("get_project_phase_panel", () => Promise.reject(storeError("bad snapshot")));
    await open(bridge);
    await flush(1000);
    await flush(2000);
    await flush(4000);
    expect(screen.getByRole("alert")).toHaveTextContent("Project overview could not be loaded.");
    expect(screen.getByRole("heading", { level: 1, name: "Alpha" })).toBeInTheDocument();
  });
});

describe("renderExcerptLine", () => {
  it.each([
    ["## Title", "H2", "Title"],
    ["###### word", "H6", "word"],
    ["####### word", "P", "####### word"],
    ["#word", "P", "#word"],
    ["  # lead", "P", "  # lead"],
    ["", "BR", ""],
  ])("%j draws a %s", (line, tag, text) => {
    const { container } = render(<div>{renderExcerptLine(line, 0)}</div>);
    const element = container.firstElementChild?.firstElementChild;
    expect(element?.tagName).toBe(tag);
    expect(element?.textContent).toBe(text);
  });
});
