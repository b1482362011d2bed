// The settings view against the fake bridge: loading and editing the form, what a save sends, the save errors,
// the watcher panel, the maintenance actions, and that nothing can be saved over settings that failed to load.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_SHELL_MESSAGE } from "../../lib/bridge";
import { createQueryClient } from "../../lib/query-client";
import { queryKeys } from "../../lib/query-keys";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { emptyPortfolio, projectSummary, settings, storeError } from "../../test/fixtures";
import type { AppSettings, Portfolio, WatcherStatus } from "../../types/api";
import { SettingsPage } from "./components/settings-page";
import {
  AUTOSTART_SAVE_TEXT,
  clampTrayBarCount,
  NO_SHELL_SAVE_TEXT,
  normalizeScanRoots,
  saveErrorText,
  UNKNOWN_SAVE_ERROR_TEXT,
} from "./settings-rules";

const portfolio: Portfolio = {
  ...emptyPortfolio,
  projects: [
    { ...projectSummary("a-1", "Alpha"), sessionSparkline7d: [], sessionsLast7d: 0 },
    { ...projectSummary("b-2", "Beta"), sessionSparkline7d: [], sessionsLast7d: 0 },
  ],
  hiddenProjects: [{ id: "h-3", name: "Hidden One", rootPath: "/x", nextCommand: "/n" } as Portfolio["hiddenProjects"][0]],
};

const nativeStatus: WatcherStatus = { roots: [{ root: "/home/dev/a/.planning", mode: "native", retryEnabled: false }] };

function noRetryClient(): QueryClient {
  const client = createQueryClient();
  client.setDefaultOptions({ queries: { retry: false }, mutations: { retry: false } });
  return client;
}

function bridgeWith(stored: AppSettings | (() => unknown) = settings): FakeBridge {
  return installFakeBridge()
    .on("get_settings", typeof stored === "function" ? stored : () => stored)
    .answer("get_portfolio", portfolio)
    .answer("get_watcher_status", nativeStatus)
    .answer("plugin:app|version", "0.1.8")
    .on("save_settings", (args) => args.input);
}

function renderPage(client = noRetryClient()) {
  render(
    <QueryClientProvider client={client}>
      <SettingsPage />
    </QueryClientProvider>,
  );
  return client;
}

const saveButton = () => screen.getByRole("button", { name: "Save Settings" });
const rootField = (n: number) => screen.getByRole("textbox", { name: `Scan root ${n}` });
const lastSaved = (bridge: FakeBridge) => bridge.callsOf("save_settings").at(-1)?.args.input as AppSettings;

afterEach(() => {
  vi.restoreAllMocks();
});

describe("settings rules", () => {
  it("normalises roots and clamps the bar count", () => {
    expect(normalizeScanRoots(["  ~/work  ", "", "   ", "~/b"])).toEqual(["~/work", "~/b"]);
    expect(normalizeScanRoots(["", " "])).toEqual(["~/Documents"]);
    expect([0, 17, 2.5, -3, Number.NaN, Infinity, 16].map(clampTrayBarCount)).toEqual([1, 16, 2, 1, 8, 8, 16]);
  });

  it.each([
    [{ kind: "io", message: NO_SHELL_MESSAGE }, NO_SHELL_SAVE_TEXT],
    [{ message: "Cannot INVOKE the command" }, NO_SHELL_SAVE_TEXT],
    [{ kind: "settings", message: "autostart task failed: no entry" }, AUTOSTART_SAVE_TEXT],
    // A path that names the product is not a missing shell.
    [{ kind: "settings", message: "cannot read ~/vesk-work" }, "cannot read ~/vesk-work"],
    [{ kind: "store", message: "" }, UNKNOWN_SAVE_ERROR_TEXT],
    ["Command save_settings not allowed by ACL", UNKNOWN_SAVE_ERROR_TEXT],
    [null, UNKNOWN_SAVE_ERROR_TEXT],
  ])("save error %j reads %s", (error, text) => {
    expect(saveErrorText(error)).toBe(text);
  });
});

describe("SettingsForm", () => {
  it("keeps roots typed before the load while the tray fields load, and does not reload after a save", async () => {
    let answer: (value: AppSettings) => void = () => undefined;
    const stored: AppSettings = {
      ...settings,
      scanRoots: ["~/one", "~/two"],
      trayBarMaxProjects: 5,
      autostartEnabled: true,
    };
    const bridge = bridgeWith(() => new Promise<AppSettings>((resolve) => (answer = resolve)));
    renderPage();
    expect(saveButton()).toBeDisabled();
    await userEvent.clear(rootField(1));
    await userEvent.type(rootField(1), "~/typed");
    act(() => answer(stored));
    await waitFor(() => expect(screen.getByRole("spinbutton", { name: "Max tray bars" })).toHaveValue(5));
    // This desktop has a tray, not a menu bar: the sub-section's small label says so above its heading.
    const tray = screen.getByRole("region", { name: "Tray Display" });
    expect(within(tray).getByText("Tray", { selector: ".panel-label" })).toBeInTheDocument();
    expect(within(tray).queryByText("Menu bar")).toBeNull();
    expect(rootField(1)).toHaveValue("~/typed");
    expect(screen.queryByRole("textbox", { name: "Scan root 2" })).toBeNull();
    expect(screen.getByRole("checkbox", { name: "Launch on login" })).toBeChecked();

    // After a save the stored record is refetched (and would be on "settings-changed" too): the rows stay.
    bridge.on("get_settings", () => ({ ...stored, scanRoots: ["~/elsewhere"] }));
    await userEvent.click(saveButton());
    expect(await screen.findByText("Settings saved")).toBeInTheDocument();
    await waitFor(() => expect(bridge.callsOf("get_settings").length).toBeGreaterThan(1));
    expect(rootField(1)).toHaveValue("~/typed");
  });

  it("labels two stored roots and normalises rows on 'Add Root' and 'Remove Root'", async () => {
    const bridge = bridgeWith({ ...settings, scanRoots: ["~/a", "~/b"] });
    renderPage();
    await waitFor(() => expect(rootField(2)).toHaveValue("~/b"));
    expect(screen.getByLabelText("Default scan root", { selector: "input" })).toBe(rootField(1));

    fireEvent.change(rootField(1), { target: { value: "  ~/padded  " } });
    fireEvent.change(rootField(2), { target: { value: "" } });
    await userEvent.click(screen.getByRole("button", { name: "Add Root" }));
    expect(screen.getAllByRole("textbox").map((field) => (field as HTMLInputElement).value)).toEqual(["~/padded", ""]);
    fireEvent.change(rootField(2), { target: { value: " ~/second " } });
    await userEvent.click(screen.getByRole("button", { name: "Add Root" }));
    await userEvent.click(screen.getByRole("button", { name: "Add Root" }));
    expect(screen.getAllByRole("textbox").map((field) => (field as HTMLInputElement).value)).toEqual([
      "~/padded",
      "~/second",
      "",
    ]);
    await userEvent.click(saveButton());
    await screen.findByText("Settings saved");
    expect(lastSaved(bridge).scanRoots).toEqual(["~/padded", "~/second"]);
    expect(screen.getAllByRole("textbox")).toHaveLength(3);

    for (const button of screen.getAllByRole("button", { name: "Remove Root" }).reverse()) {
      await userEvent.click(button);
    }
    expect(screen.getAllByRole("textbox").map((field) => (field as HTMLInputElement).value)).toEqual(["~/Documents"]);
  });

  it("blocks a submit with a bar count of 20, 2.5, 0 or empty and sends 16", async () => {
    const bridge = bridgeWith();
    renderPage();
    const bars = await screen.findByRole("spinbutton", { name: "Max tray bars" });
    await waitFor(() => expect(saveButton()).toBeEnabled());
    for (const value of ["20", "2.5", "0", ""]) {
      fireEvent.change(bars, { target: { value } });
      await userEvent.click(saveButton());
      expect(bridge.callsOf("save_settings")).toHaveLength(0);
    }
    fireEvent.change(bars, { target: { value: "16" } });
    await userEvent.type(rootField(1), "{Enter}");
    await screen.findByText("Settings saved");
    expect(lastSaved(bridge).trayBarMaxProjects).toBe(16);
  });

  it("keeps the tray-hidden list free of repeats and keeps ids of unlisted projects", async () => {
    const bridge = bridgeWith({ ...settings, trayHiddenProjectIds: ["gone-9"], hiddenProjectIds: ["h-3"] });
    renderPage();
    const alpha = await screen.findByRole("checkbox", { name: "Alpha" });
    await waitFor(() => expect(saveButton()).toBeEnabled());
    await userEvent.click(alpha);
    await userEvent.click(alpha);
    await userEvent.click(alpha);
    expect(alpha).not.toBeChecked();
    await userEvent.click(saveButton());
    await screen.findByText("Settings saved");
    expect(lastSaved(bridge).trayHiddenProjectIds).toEqual(["gone-9", "a-1"]);
    expect(lastSaved(bridge).hiddenProjectIds).toEqual(["h-3"]);
  });

  it("shows the advice and the rejected path for an invalid root, and the message of other failures", async () => {
    const bridge = bridgeWith();
    renderPage();
    await waitFor(() => expect(saveButton()).toBeEnabled());
    bridge.on("save_settings", () =>
      Promise.reject({ kind: "invalidScanRoot", message: "", path: "/etc", reason: "outside the home folder" }),
    );
    await userEvent.click(saveButton());
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("This scan root is too broad.");
    expect(alert).toHaveTextContent("Rejected path: /etc");
    expect(alert).not.toHaveTextContent("outside the home folder");

    bridge.on("save_settings", () => Promise.reject({ kind: "settings", message: "autostart task failed: denied" }));
    await userEvent.click(saveButton());
    expect(await screen.findByText(AUTOSTART_SAVE_TEXT)).toBeInTheDocument();
  });

  it("saves nothing after a failed load and offers to load again", async () => {
    let fail = true;
    const bridge = bridgeWith(() => (fail ? Promise.reject(storeError("database is locked")) : settings));
    renderPage();
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(
      "Settings could not be loaded. Saving stays off so your stored settings are not replaced by defaults.",
    );
    expect(alert).toHaveTextContent("database is locked");
    expect(saveButton()).toBeDisabled();
    await userEvent.type(rootField(1), "{Enter}");
    expect(bridge.callsOf("save_settings")).toHaveLength(0);

    fail = false;
    await userEvent.click(within(alert).getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(saveButton()).toBeEnabled());
    expect(screen.queryByText(/Settings could not be loaded/)).toBeNull();
  });
});

describe("WatcherStatusPanel", () => {
  it("shows two polling roots, their reasons and the default interval", async () => {
    bridgeWith().answer("get_watcher_status", {
      roots: [
        { root: "/a/.planning", mode: "polling", reasonCategory: "watchLimit", pollingIntervalSeconds: 30, retryEnabled: true, fixHint: "Raise the limit." },
        { root: "/b/.planning", mode: "polling", reasonCategory: "unknown", retryEnabled: true },
        { root: "/c/.planning", mode: "native", retryEnabled: false },
      ],
    });
    renderPage();
    expect(await screen.findByText("Live updates are using polling")).toBeInTheDocument();
    expect(screen.getByText("2 roots are being checked every 60 seconds.")).toBeInTheDocument();
    expect(screen.getByText("System watch limit reached")).toBeInTheDocument();
    expect(screen.getByText("Native watcher unavailable")).toBeInTheDocument();
    expect(screen.getByText("Polling every 30s")).toBeInTheDocument();
    expect(screen.getByText("Polling every 60s")).toBeInTheDocument();
    expect(screen.getByText("Raise the limit.")).toBeInTheDocument();
    expect(screen.queryByText("/c/.planning")).toBeNull();
  });

  it("shows the alert when the status query fails, also with older data cached", async () => {
    bridgeWith().on("get_watcher_status", () => Promise.reject(storeError("gone")));
    const client = noRetryClient();
    client.setQueryData(queryKeys.watcherStatus(), nativeStatus);
    renderPage(client);
    expect(
      await screen.findByText(
        "Live update status could not be loaded. Reopen Settings or rebuild the cache and try again.",
      ),
    ).toBeInTheDocument();
    expect(screen.queryByText("Live updates active")).toBeNull();
  });
});

describe("maintenance", () => {
  it("does not rebuild without the tick; with it the run ends 'Scan complete' and the tick stays", async () => {
    const bridge = bridgeWith().on("rebuild_cache", (args, b) => {
      b.deliver(args.onEvent, [{ event: "started", data: {} }]);
      return { discoveredCount: 2, storedCount: 2, errorCount: 0 };
    });
    renderPage();
    const rebuild = await screen.findByRole("button", { name: "Rebuild Cache" });
    // The text names the planning folders as code, without the backticks that mark it so.
    const text = rebuild.closest("section")!.querySelector(".settings-maintenance-text")!;
    expect(text.textContent).toBe(
      "Rebuild cache: This clears the derived project cache and runs a full rescan. Source .planning/ files will not be changed.",
    );
    expect(text.querySelector("code")?.textContent).toBe(".planning/");
    fireEvent.click(rebuild);
    expect(bridge.callsOf("rebuild_cache")).toHaveLength(0);
    const tick = screen.getByRole("checkbox", { name: "Confirm rebuild cache" });
    await userEvent.click(tick);
    await userEvent.click(rebuild);
    expect(await screen.findByRole("heading", { name: "Scan complete" })).toBeInTheDocument();
    expect(bridge.callsOf("rebuild_cache")).toHaveLength(1);
    expect(tick).toBeChecked();
  });

  it("a failed clear shows the rejection's message and unticks", async () => {
    bridgeWith().on("clear_session_index", () => Promise.reject(storeError("database is locked")));
    renderPage();
    const tick = await screen.findByRole("checkbox", { name: "Confirm clear session index" });
    await userEvent.click(tick);
    await userEvent.click(screen.getByRole("button", { name: "Clear Session Index" }));
    expect(await screen.findByText("database is locked")).toBeInTheDocument();
    expect(tick).not.toBeChecked();
    expect(screen.getByRole("checkbox", { name: "Index tool usage" })).toBeDisabled();
  });

  it("unhides a project with the stored record minus its id; a failure shows the panel's alert", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const bridge = bridgeWith({ ...settings, hiddenProjectIds: ["h-3", "x-4"] });
    renderPage();
    await waitFor(() => expect(saveButton()).toBeEnabled());
    await userEvent.click(await screen.findByRole("button", { name: "Unhide Project" }));
    await waitFor(() => expect(lastSaved(bridge)?.hiddenProjectIds).toEqual(["x-4"]));
    bridge.on("save_settings", () => Promise.reject(storeError("locked")));
    await userEvent.click(screen.getByRole("button", { name: "Unhide Project" }));
    expect(await screen.findByText("Project could not be unhidden. Try again from Settings.")).toBeInTheDocument();
  });
});
