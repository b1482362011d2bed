import { StrictMode } from "react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { App } from "../../app/app";
import { createQueryClient } from "../../lib/query-client";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import {
  bootStatus,
  emptyPortfolio,
  portfolioOf,
  portfolioProject,
  settings,
  storeError,
} from "../../test/fixtures";
import { renderApp } from "../../test/render-app";
import type { Portfolio } from "../../types/api";
import { preloadPortfolioReads } from "./api/preload-portfolio";
import { ProjectCard } from "./components/project-card";

/** A query cache that reports a failure at once instead of after three retries. */
function noRetryClient() {
  const client = createQueryClient();
  client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
  return client;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const scanSummary = { discoveredCount: 0, parsedCount: 0, errorCount: 0 };

/** A bridge with every portfolio read answered; `scan_projects` finds nothing unless a test says otherwise. */
function portfolioBridge(portfolio: Portfolio = emptyPortfolio): FakeBridge {
  return installFakeBridge()
    .answer("get_boot_status", bootStatus)
    .answer("get_settings", settings)
    .answer("get_portfolio", portfolio)
    .answer("get_portfolio_heatmap", [])
    .answer("scan_projects", scanSummary);
}

const scanPanel = () => screen.getByRole("region", { name: /scan|Scan/ });

describe("start-up scan", () => {
  it("waits for the boot status and the settings, then scans once per mount, also under StrictMode", async () => {
    const settingsAnswer = deferred<unknown>();
    const portfolioAnswer = deferred<unknown>();
    const alpha = portfolioProject("p-1", "alpha");
    let portfolioReads = 0;
    // What the page showed as each scan was asked for: the settings free the cards' Hide buttons when they arrive.
    const hideFreeAtScan: boolean[] = [];
    const bridge = portfolioBridge()
      .on("get_settings", () => settingsAnswer.promise)
      // The first read waits until the page has the boot status; the one after the scan brings a second project.
      .on("get_portfolio", () =>
        ++portfolioReads === 1 ? portfolioAnswer.promise : portfolioOf([alpha, portfolioProject("p-2", "beta")]),
      )
      .on("scan_projects", () => {
        hideFreeAtScan.push(screen.queryByRole("button", { name: "Hide Project" })?.matches(":enabled") ?? false);
        return scanSummary;
      });
    const queryClient = noRetryClient();
    const view = render(
      <StrictMode>
        <App queryClient={queryClient} />
      </StrictMode>,
    );
    await waitFor(() => expect(queryClient.getQueryData(["bootStatus"])).toEqual(bootStatus));
    // Drawn after the boot status came: a scan that waited for it alone would be asked for from here on, while
    // the Hide button is still held.
    portfolioAnswer.resolve(portfolioOf([alpha]));
    expect(await screen.findByRole("link", { name: "alpha" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Hide Project" })).toBeDisabled();
    expect(screen.getByRole("heading", { name: "Ready to scan" })).toBeInTheDocument();

    settingsAnswer.resolve(settings);
    expect(await screen.findByRole("heading", { name: "Scan complete" })).toBeInTheDocument();
    // The portfolio read after the scan, drawn: a second scan the finished one set off would have been asked by then.
    expect(await screen.findByRole("link", { name: "beta" })).toBeInTheDocument();
    expect(hideFreeAtScan).toEqual([true]);

    // Mounting the view again scans again, straight from the cached boot status and settings.
    view.unmount();
    render(<App queryClient={queryClient} />);
    await waitFor(() => expect(bridge.callsOf("scan_projects")).toHaveLength(2));
  });

  it("folds channel messages in the order sent, whatever the order they arrive in", async () => {
    const messages = [
      { event: "started", data: { root_count: 1 } },
      { event: "projectFound", data: { project_id: "a", project_name: "alpha", root_path: "/r/alpha" } },
      { event: "projectParseError", data: { project_id: "a", project_name: "alpha", file_path: "/r/alpha/.planning" } },
      { event: "projectFound", data: { project_id: "b", project_name: "beta", root_path: "/r/beta" } },
      { event: "projectParseError", data: { project_id: "b", project_name: "beta", file_path: "/r/beta/.planning" } },
      { event: "finished", data: { discovered_count: 2, parsed_count: 0, error_count: 2 } },
    ];
    const bridge = portfolioBridge().on("scan_projects", (args, fake) => {
      fake.deliver(args.onEvent, messages, [4, 3, 1, 0, 5, 2]);
      return { discoveredCount: 2, parsedCount: 0, errorCount: 2 };
    });
    renderApp("/", noRetryClient());
    expect(await screen.findByRole("heading", { name: "Scan completed with parse errors" })).toBeInTheDocument();
    const panel = scanPanel();
    expect(within(panel).getByRole("alert")).toHaveTextContent("alpha · /r/alpha/.planning");
    expect(within(panel).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    expect(bridge.callsOf("scan_projects")).toHaveLength(1);
  });

  it("turns failed on a rejection that follows 'finished', and refreshes nothing", async () => {
    const bridge = portfolioBridge().on("scan_projects", (args, fake) => {
      fake.deliver(args.onEvent, [{ event: "finished", data: { discovered_count: 1, error_count: 0 } }]);
      return Promise.reject(storeError("database is locked"));
    });
    renderApp("/", noRetryClient());
    expect(await screen.findByRole("heading", { name: "Scan failed" })).toBeInTheDocument();
    expect(screen.getByText("Scan could not start. Check that the configured scan root exists and is allowed.")).toBeInTheDocument();
    expect(screen.queryByText("database is locked")).toBeNull();
    expect(bridge.callsOf("get_portfolio")).toHaveLength(1);
    // The button is free again for another try.
    expect(screen.getAllByRole("button", { name: "Scan Projects" })[0]).toBeEnabled();
  });
});

describe("opening the window on the portfolio", () => {
  it("takes the reads the page entry asked early instead of asking the backend again", async () => {
    const bridge = portfolioBridge(portfolioOf([portfolioProject("p-1", "alpha")]));
    preloadPortfolioReads();
    expect(bridge.calls.map((call) => call.command)).toEqual([
      "get_boot_status",
      "get_settings",
      "get_portfolio",
      "get_portfolio_heatmap",
    ]);
    renderApp("/", noRetryClient());
    expect(await screen.findByRole("link", { name: "alpha" })).toBeInTheDocument();
    await screen.findByRole("heading", { name: "Scan complete" });
    await waitFor(() => expect(bridge.callsOf("get_portfolio")).toHaveLength(2));
    // One read each at start; the portfolio once more after the scan, as after every scan.
    expect(bridge.callsOf("get_boot_status")).toHaveLength(1);
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
    expect(bridge.callsOf("get_portfolio_heatmap")).toEqual([{ command: "get_portfolio_heatmap", args: { days: 90 } }]);
    expect(bridge.callsOf("scan_projects")).toHaveLength(1);
  });
});

describe("session index run", () => {
  it("shows the panel only once a run starts, folds thousands of messages without a draw each, and refreshes", async () => {
    const files = 3000;
    const messages: unknown[] = [{ event: "started", data: { root_count: 2 } }];
    messages.push({ event: "sourceStarted", data: { source: "codex", root_path: "/h/.codex/sessions" } });
    for (let i = 0; i < files; i += 1) {
      messages.push({
        event: "fileIndexed",
        data: { source: "codex", source_path: `/f${i}`, sessions_persisted: 1, live_partial: i === 7 },
      });
    }
    messages.push({ event: "app", data: { event: "daily_activity_updated" } });
    messages.push({
      event: "finished",
      data: { files_processed: files, sessions_persisted: files, unmatched_count: 12, error_count: 0 },
    });
    const summary = { root_count: 2, files_processed: files, sessions_persisted: files, unmatched_count: 12, error_count: 0 };
    const run = deferred<unknown>();
    let frames = 0;
    const bridge = portfolioBridge().on("index_sessions", (args, fake) => {
      const original = window.requestAnimationFrame;
      const spy = vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
        frames += 1;
        return original.call(window, cb);
      });
      fake.deliver(args.onEvent, messages);
      spy.mockRestore();
      return run.promise;
    });
    renderApp("/", noRetryClient());
    await screen.findByRole("heading", { name: "Scan complete" });
    expect(screen.queryByRole("region", { name: "Indexing sessions" })).toBeNull();
    const heatmapCalls = bridge.callsOf("get_portfolio_heatmap").length;

    await userEvent.click(screen.getByRole("button", { name: "Index Sessions" }));
    // Busy until the command itself settles, also after its "finished" message.
    expect(screen.getByRole("button", { name: "Index Sessions" })).toBeDisabled();
    expect(frames).toBe(1);
    const totals = await screen.findByRole("list", { name: "Session indexing totals" });
    await waitFor(() => expect(totals).toHaveTextContent(`${new Intl.NumberFormat().format(files)} files`));

    run.resolve(summary);
    expect(await screen.findByRole("heading", { name: "Sessions indexed" })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Index Sessions" })).toBeEnabled());
    expect(screen.getByText("Session index updated")).toBeInTheDocument();
    expect(screen.getAllByText("Live session still writing").length).toBeGreaterThan(0);
    expect(within(screen.getByRole("list", { name: "Session indexing totals" })).getByText("12 unmatched")).toBeInTheDocument();
    await waitFor(() => expect(bridge.callsOf("get_portfolio_heatmap").length).toBe(heatmapCalls + 1));
  });
});

describe("cards", () => {
  it("draws each visible project's card from its record, with texts from files as text", async () => {
    // The cards read the time now from the clock: held still, so a render that comes late reads the same minute.
    const now = new Date(2026, 11, 14, 15, 30);
    vi.useFakeTimers({ now, toFake: ["Date"] });
    const nowSeconds = () => Math.floor(now.getTime() / 1000);
    const longName = "x".repeat(10_000);
    const projects = [
      portfolioProject("id/with?#", "<img src=x onerror=alert(1)>", {
        milestoneProgressPct: 99.5,
        currentMilestoneName: "v1.0",
        currentPhaseNumber: "2.1",
        currentPhaseName: "Polish",
        parseError: "bad STATE.md",
        lastScannedAt: nowSeconds() - 90,
        sessionsLast7d: 9_007_199_254_740_991,
        sessionSparkline7d: [0, 1, 2, 3, 4, 5, 9_007_199_254_740_985].map((count, i) => ({ date: String(i), count })),
      }),
      portfolioProject("b", longName, { milestoneProgressPct: null, parseError: "", lastScannedAt: 0 }),
      portfolioProject("c", "مشروع 🚀", { milestoneProgressPct: -3, currentPhaseNumber: "4" }),
    ];
    portfolioBridge(portfolioOf(projects));
    const { container } = renderApp("/", noRetryClient());
    expect(await screen.findByText("3 visible projects")).toBeInTheDocument();
    expect(container.querySelector("img")).toBeNull();

    const first = screen.getByRole("link", { name: "<img src=x onerror=alert(1)>" });
    expect(first).toHaveAttribute("href", `/project/${encodeURIComponent("id/with?#")}`);
    expect(within(first).getByRole("heading")).toHaveAttribute("title", "<img src=x onerror=alert(1)>");
    expect(within(first).getByText("Parse error")).toBeInTheDocument();
    expect(within(first).getByText("v1.0")).toBeInTheDocument();
    expect(within(first).getByText("Phase 2.1: Polish")).toBeInTheDocument();
    expect(within(first).getAllByText("1m ago")).toHaveLength(2);
    expect(within(first).getAllByText("100%")).toHaveLength(2);
    expect(within(first).getByText(new Intl.NumberFormat().format(9_007_199_254_740_991))).toBeInTheDocument();
    expect(within(first).getByText("7d sessions")).toBeInTheDocument();
    // The buttons are siblings of the link, not inside it.
    expect(within(first).queryByRole("button")).toBeNull();

    const second = screen.getByRole("link", { name: longName });
    expect(within(second).queryByText("Parse error")).toBeNull();
    expect(within(second).getByText("Milestone not available")).toBeInTheDocument();
    expect(within(second).getAllByText("0%")).toHaveLength(2);
    expect(within(second).getAllByText("No activity yet")).toHaveLength(2);
    expect(within(second).getByText("No sessions in 7d")).toBeInTheDocument();
    const bars = second.querySelectorAll(".session-sparkline-bar");
    expect(bars).toHaveLength(1);
    expect(bars[0]!.getAttribute("data-heights")!.split(" ")).toEqual(Array(7).fill("4"));
    expect(bars[0]!.getAttribute("d")!.match(/M/g)).toHaveLength(7);

    const third = screen.getByRole("link", { name: "مشروع 🚀" });
    expect(within(third).getAllByText("0%")).toHaveLength(2);
    expect(within(third).getByText("Phase not available")).toBeInTheDocument();
  });

  it("opens the project view from a card's link inside the page", async () => {
    portfolioBridge(portfolioOf([portfolioProject("id/1?", "alpha")])).answer("get_project", portfolioProject("id/1?", "alpha"));
    renderApp("/", noRetryClient());
    await userEvent.click(await screen.findByRole("link", { name: "alpha" }));
    expect(window.location.pathname).toBe(`/project/${encodeURIComponent("id/1?")}`);
    expect(await screen.findByRole("heading", { level: 1, name: "alpha" })).toBeInTheDocument();
  });

  it("hides a project by saving the loaded settings with its id appended once, and says when that fails", async () => {
    const loaded = { ...settings, hiddenProjectIds: ["old", "p-2"] };
    let fail = true;
    const bridge = portfolioBridge(portfolioOf([portfolioProject("p-1", "alpha"), portfolioProject("p-2", "beta")]))
      .answer("get_settings", loaded)
      .on("save_settings", (args) => (fail ? Promise.reject(storeError("disk full")) : args.input));
    renderApp("/", noRetryClient());
    await screen.findByRole("link", { name: "alpha" });
    const hideButtons = () => screen.getAllByRole("button", { name: "Hide Project" });
    await waitFor(() => expect(hideButtons()[0]).toBeEnabled());

    await userEvent.click(hideButtons()[0]!);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not hide project");
    expect(screen.queryByText("disk full")).toBeNull();

    fail = false;
    await userEvent.click(hideButtons()[0]!);
    await waitFor(() => expect(screen.queryByText("Could not hide project")).toBeNull());
    await userEvent.click(hideButtons()[1]!);
    await waitFor(() => expect(bridge.callsOf("save_settings")).toHaveLength(3));
    expect(bridge.callsOf("save_settings").map((call) => call.args)).toEqual([
      { input: { ...loaded, hiddenProjectIds: ["old", "p-2", "p-1"] } },
      { input: { ...loaded, hiddenProjectIds: ["old", "p-2", "p-1"] } },
      { input: loaded },
    ]);
  });

  it("keeps Hide Project disabled until the settings have loaded", async () => {
    const bridge = portfolioBridge(portfolioOf([portfolioProject("p-1", "alpha")])).on(
      "get_settings",
      () => new Promise(() => undefined),
    );
    renderApp("/", noRetryClient());
    await screen.findByRole("link", { name: "alpha" });
    expect(screen.getByRole("button", { name: "Hide Project" })).toBeDisabled();
    expect(bridge.callsOf("scan_projects")).toHaveLength(0);
  });

  it("shows the fallbacks when the portfolio and the heatmap fail", async () => {
    const bridge = portfolioBridge()
      .on("get_portfolio", () => Promise.reject(storeError("no such table: projects")))
      .on("get_portfolio_heatmap", () => Promise.reject(storeError("boom")));
    const { container } = renderApp("/", noRetryClient());
    const empty = await screen.findByRole("heading", { name: "No projects found" });
    // The text names the planning folders as code, without the backticks that mark it so.
    const text = empty.parentElement!.querySelector("p")!;
    expect(text.textContent).toBe(
      "Add a scan root or rebuild the cache to discover projects with .planning/ directories.",
    );
    expect(text.querySelector("code")?.textContent).toBe(".planning/");
    expect(screen.getByText("Loading projects")).toBeInTheDocument();
    const stats = screen.getByLabelText("Portfolio stats");
    expect(Array.from(stats.querySelectorAll("dd"), (dd) => dd.textContent)).toEqual(["0", "0", "0", "0"]);
    expect(screen.getByText("No hidden projects")).toBeInTheDocument();
    expect(container.querySelectorAll(".activity-heatmap rect")).toHaveLength(90);
    expect(screen.queryByText("no such table: projects")).toBeNull();

    // The empty state's own button scans like the header's.
    await screen.findByRole("heading", { name: "Scan complete" });
    const scans = bridge.callsOf("scan_projects").length;
    await userEvent.click(screen.getAllByRole("button", { name: "Scan Projects" })[1]!);
    await waitFor(() => expect(bridge.callsOf("scan_projects")).toHaveLength(scans + 1));
  });

  it("shows the placeholders and the heatmap skeleton while loading", async () => {
    portfolioBridge()
      .on("get_portfolio", () => new Promise(() => undefined))
      .on("get_portfolio_heatmap", () => new Promise(() => undefined));
    renderApp("/", noRetryClient());
    expect(await screen.findAllByRole("article", { name: "Loading project" })).toHaveLength(2);
    expect(screen.getByRole("region", { name: "Loading activity heatmap" })).toHaveTextContent("Activity loading");
  });
});

describe("side panel", () => {
  it("lists hidden projects open and unmatched sessions behind their toggle", async () => {
    portfolioBridge(
      portfolioOf([], {
        hiddenProjects: [{ id: "h", name: "hidden one", rootPath: "/home/dev/h", nextCommand: "/vesk-next" }],
        unmatchedSessions: {
          count: 2,
          label: "2 unmatched sessions",
          claudeCount: 1,
          codexCount: 1,
          recent: [
            { id: "s1", source: "claude", sourcePath: "/h/.claude/projects/x/1.jsonl", startedAt: null },
            { id: "s2", source: "codex", sourcePath: "/h/.codex/sessions/2.jsonl", startedAt: 5 },
          ],
        },
      }),
    );
    renderApp("/", noRetryClient());
    const panel = await screen.findByRole("complementary", { name: "Portfolio side panel" });
    expect(await within(panel).findByText("hidden one")).toBeInTheDocument();
    expect(within(panel).getByText("/home/dev/h")).toBeInTheDocument();
    const toggle = within(panel).getByRole("button", { name: "Unmatched sessions" });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(within(panel).queryByText("2 unmatched sessions")).toBeNull();

    await userEvent.click(toggle);
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    expect(within(panel).getByText("2 unmatched sessions")).toBeInTheDocument();
    expect(within(panel).getByText("Claude Code 1")).toBeInTheDocument();
    expect(within(panel).getByText("Codex 1")).toBeInTheDocument();
    expect(within(panel).getByText("/h/.codex/sessions/2.jsonl")).toBeInTheDocument();

    await userEvent.click(within(panel).getByRole("button", { name: "Hidden projects" }));
    expect(within(panel).queryByText("hidden one")).toBeNull();
  });
});

describe("copy next command", () => {
  function renderCard(bridge: FakeBridge) {
    const project = portfolioProject("p-1", "alpha", { nextCommand: "/vesk-execute-phase 3 --auto" });
    render(
      <MemoryRouter>
        <ProjectCard
          project={project}
          onHideProject={() => Promise.resolve()}
          hideDisabled={false}
          onOpenProject={(event) => event.preventDefault()}
        />
      </MemoryRouter>,
    );
    return bridge;
  }

  it("writes the command, reads Copied, and reverts 1,600 ms after the first of two copies 1,000 ms apart", async () => {
    vi.useFakeTimers();
    const bridge = renderCard(installFakeBridge().answer("plugin:clipboard|write_text", null));
    const button = () => screen.getByRole("button", { name: /Copy next command|Copied/ });

    await act(async () => fireEvent.click(button()));
    expect(button()).toHaveTextContent("Copied");
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(button()));
    await act(async () => vi.advanceTimersByTime(599));
    expect(button()).toHaveTextContent("Copied");
    await act(async () => vi.advanceTimersByTime(1));
    expect(button()).toHaveTextContent("Copy next command");
    expect(bridge.callsOf("plugin:clipboard|write_text").map((c) => c.args)).toEqual([
      { text: "/vesk-execute-phase 3 --auto" },
      { text: "/vesk-execute-phase 3 --auto" },
    ]);
  });

  it("stays on its label when the clipboard write fails", async () => {
    renderCard(installFakeBridge().on("plugin:clipboard|write_text", () => Promise.reject("no clipboard")));
    const button = screen.getByRole("button", { name: "Copy next command" });
    await act(async () => fireEvent.click(button));
    expect(button).toHaveTextContent("Copy next command");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
