import { act, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { bootStatus, projectSummary } from "../test/fixtures";
import { renderApp } from "../test/render-app";
import { isTrayRoute, trayRouteFromPayload } from "./tray-navigation";

describe("tray routes", () => {
  it("accepts only the dashboard, the settings and one project", () => {
    const cases: Array<[string, boolean]> = [
      ["/", true],
      ["/settings", true],
      ["/project/alpha-1f03a9c2", true],
      ["/project/", false],
      ["/project/a/b", false],
      ["/sessions", false],
      ["/settings/", false],
      ["settings", false],
      ["", false],
      ["https://example.com/", false],
    ];
    for (const [route, accepted] of cases) expect(isTrayRoute(route), route).toBe(accepted);
  });

  it("reads the route from the event form and from the bare form", () => {
    expect(trayRouteFromPayload({ event: "trayNavigate", data: { route: "/settings" } })).toBe("/settings");
    expect(trayRouteFromPayload({ route: "/" })).toBe("/");
    expect(trayRouteFromPayload({ data: null, route: "/" })).toBeNull();
    expect(trayRouteFromPayload({ route: 3 })).toBeNull();
    expect(trayRouteFromPayload("/settings")).toBeNull();
  });
});

describe("trayNavigate moves the page", () => {
  async function started(route = "/") {
    const bridge = installFakeBridge()
      .answer("get_boot_status", bootStatus)
      .on("get_project", (args) => projectSummary(String(args.projectId), "Alpha"));
    renderApp(route);
    await waitFor(() => expect(bridge.listenerCount("trayNavigate")).toBe(1));
    return bridge;
  }

  it("follows the event form to the settings and the bare form back to the portfolio", async () => {
    const bridge = await started("/");
    const historyLength = window.history.length;

    act(() => bridge.emit("trayNavigate", { event: "trayNavigate", data: { route: "/settings" } }));
    expect(await screen.findByRole("heading", { level: 1, name: "Settings" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/settings");
    expect(window.history.length).toBe(historyLength + 1);

    act(() => bridge.emit("trayNavigate", { route: "/" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Portfolio" })).toBeInTheDocument();
  });

  it("opens a project", async () => {
    const bridge = await started("/settings");
    act(() => bridge.emit("trayNavigate", { event: "trayNavigate", data: { route: "/project/alpha-1f03a9c2" } }));
    expect(await screen.findByRole("heading", { level: 1, name: "Alpha" })).toBeInTheDocument();
    expect(bridge.callsOf("get_project").map((call) => call.args)).toEqual([{ projectId: "alpha-1f03a9c2" }]);
  });

  it("ignores routes that are not tray routes", async () => {
    const bridge = await started("/settings");
    for (const payload of [
      { route: "/sessions" },
      { route: "/project/" },
      { route: "/project/a/b" },
      { data: { route: "/nowhere" } },
      {},
      null,
    ]) {
      act(() => bridge.emit("trayNavigate", payload));
    }
    expect(window.location.pathname).toBe("/settings");
    expect(screen.getByRole("heading", { level: 1, name: "Settings" })).toBeInTheDocument();
  });
});
