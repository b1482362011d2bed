import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { storeError } from "../test/fixtures";
import {
  hasShellBridge,
  invoke,
  invokeWithProgress,
  listen,
  NO_SHELL_MESSAGE,
  preload,
  PRELOAD_KEEP_MS,
  openUrl,
  revealItemInDir,
  writeClipboardText,
} from "./bridge";

describe("bridge without the desktop shell", () => {
  it("reports no shell, and commands and listeners reject", async () => {
    expect(hasShellBridge()).toBe(false);
    await expect(invoke("get_settings")).rejects.toThrow(NO_SHELL_MESSAGE);
    // The settings view recognises a missing shell by these words in the rejection.
    expect(NO_SHELL_MESSAGE).toContain("invoke");
    expect(NO_SHELL_MESSAGE).toContain("window.vesk");
    await expect(invokeWithProgress("scan_projects", () => undefined)).rejects.toThrow(NO_SHELL_MESSAGE);
    await expect(listen("session:new", () => undefined)).rejects.toThrow(NO_SHELL_MESSAGE);
  });
});

describe("invoke", () => {
  it("sends the command with its arguments and resolves with the result", async () => {
    const bridge = installFakeBridge().answer("get_project", { id: "a-1" });
    await expect(invoke("get_project", { projectId: "a-1" })).resolves.toEqual({ id: "a-1" });
    expect(bridge.calls).toEqual([{ command: "get_project", args: { projectId: "a-1" } }]);
  });

  it("passes a rejected AppError on as the plain object", async () => {
    installFakeBridge().on("get_project", () => Promise.reject(storeError("project not found")));
    await expect(invoke("get_project", { projectId: "x" })).rejects.toEqual({
      kind: "store",
      message: "project not found",
    });
  });

  it("passes a refusal of the shell on as its text", async () => {
    installFakeBridge();
    await expect(invoke("nope")).rejects.toBe("Command nope not allowed by ACL");
  });
});

describe("reads asked early", () => {
  it("hands the early answer to the first call with the same arguments only", async () => {
    const bridge = installFakeBridge().on("get_portfolio_heatmap", (args) => [{ days: args.days }]);
    preload("get_portfolio_heatmap", { days: 90 });
    expect(bridge.calls).toHaveLength(1);
    await expect(invoke("get_portfolio_heatmap", { days: 90 })).resolves.toEqual([{ days: 90 }]);
    expect(bridge.calls).toHaveLength(1);
    // A second call, or one with other arguments, asks the backend.
    await invoke("get_portfolio_heatmap", { days: 90 });
    await invoke("get_portfolio_heatmap", { days: 30 });
    expect(bridge.calls.map((call) => call.args)).toEqual([{ days: 90 }, { days: 90 }, { days: 30 }]);
  });

  it("passes an early failure to the call that takes it, which can then ask again", async () => {
    let calls = 0;
    const bridge = installFakeBridge().on("get_settings", () => {
      calls += 1;
      return calls === 1 ? Promise.reject(storeError("locked")) : "ok";
    });
    preload("get_settings");
    await expect(invoke("get_settings")).rejects.toEqual({ kind: "store", message: "locked" });
    await expect(invoke("get_settings")).resolves.toBe("ok");
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
  });

  it("drops an answer nobody took in time, so no later call gets old data", async () => {
    vi.useFakeTimers();
    let answer = "old";
    const bridge = installFakeBridge().on("get_portfolio", () => answer);
    preload("get_portfolio");
    answer = "new";
    vi.advanceTimersByTime(PRELOAD_KEEP_MS + 1);
    await expect(invoke("get_portfolio")).resolves.toBe("new");
    expect(bridge.callsOf("get_portfolio")).toHaveLength(2);
  });

  it("gives an answer only to calls through the bridge that asked it", async () => {
    installFakeBridge().answer("get_settings", "first shell");
    preload("get_settings");
    const second = installFakeBridge().answer("get_settings", "second shell");
    await expect(invoke("get_settings")).resolves.toBe("second shell");
    expect(second.calls).toHaveLength(1);
  });

  it("does nothing without the shell", () => {
    expect(() => preload("get_settings")).not.toThrow();
  });
});

describe("progress channels", () => {
  it("gives each call a fresh channel and hands every message over in order before the result", async () => {
    const messages = [
      { event: "started", data: { root_count: 1 } },
      { event: "rootStarted", data: { root_path: "/home/dev/Documents" } },
      { event: "finished", data: { discovered_count: 0, parsed_count: 0, error_count: 0 } },
    ];
    const bridge = installFakeBridge().on("scan_projects", (args, fake) => {
      fake.deliver(args.onEvent, messages, [2, 0, 1]);
      return { discoveredCount: 0, parsedCount: 0, errorCount: 0 };
    });
    const seen: unknown[] = [];
    const first = await invokeWithProgress("scan_projects", (m) => seen.push(m));
    expect(first).toEqual({ discoveredCount: 0, parsedCount: 0, errorCount: 0 });
    expect(seen).toEqual(messages);

    await invokeWithProgress("scan_projects", () => undefined);
    const [a, b] = bridge.callsOf("scan_projects").map((call) => call.args.onEvent);
    expect(a).not.toEqual(b);
  });
});

describe("listen", () => {
  it("hands the payload over as an event object and stops after unlisten", async () => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    const unlisten = await listen("project:updated", handler);
    bridge.emit("project:updated", { id: "a-1" });
    expect(handler).toHaveBeenCalledWith({ event: "project:updated", payload: { id: "a-1" } });
    unlisten();
    bridge.emit("project:updated", { id: "a-1" });
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe("shell plug-ins", () => {
  it("call the shell operations with their exact names and argument keys", async () => {
    const bridge = installFakeBridge()
      .answer("plugin:clipboard|write_text", null)
      .answer("plugin:opener|open_url", null)
      .answer("plugin:opener|reveal_item_in_dir", null);
    await writeClipboardText("/vesk-next");
    await openUrl("vscode://file/home/dev");
    await revealItemInDir("/home/dev/app");
    expect(bridge.calls.map(({ command, args }) => [command, args])).toEqual([
      ["plugin:clipboard|write_text", { text: "/vesk-next" }],
      ["plugin:opener|open_url", { url: "vscode://file/home/dev" }],
      ["plugin:opener|reveal_item_in_dir", { path: "/home/dev/app" }],
    ]);
  });
});
