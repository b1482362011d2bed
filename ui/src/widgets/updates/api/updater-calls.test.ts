// The update panel's shell calls, against the fake bridge: the exact plug-in names and argument keys, and how an
// updater failure reaches the panel.
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fake-bridge";
import { checkForUpdate } from "./check-for-update";
import { appVersion } from "./get-current-version";
import { restartApp } from "./restart-app";

describe("shell plug-ins of the update panel", () => {
  it("call the shell operations with their exact names and argument keys", async () => {
    const bridge = installFakeBridge().answer("plugin:process|restart", null).answer("plugin:app|version", "0.1.8");
    await restartApp();
    await expect(appVersion()).resolves.toBe("0.1.8");
    expect(bridge.calls.map(({ command, args }) => [command, args])).toEqual([
      ["plugin:process|restart", {}],
      ["plugin:app|version", {}],
    ]);
  });
});

describe("updater", () => {
  it("resolves with null when no release is offered", async () => {
    installFakeBridge().answer("plugin:updater|check", null);
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  it("offers a newer release and installs it through a progress channel", async () => {
    const bridge = installFakeBridge()
      .answer("plugin:updater|check", { rid: 4, version: "0.2.0", body: "notes" })
      .answer("plugin:updater|download_and_install", null);
    const offer = await checkForUpdate();
    expect(offer).toMatchObject({ version: "0.2.0", body: "notes", currentVersion: null });
    await offer?.downloadAndInstall();
    const [install] = bridge.callsOf("plugin:updater|download_and_install");
    expect(install?.args).toMatchObject({ rid: 4, onEvent: { __veskChannel: expect.any(Number) } });
  });

  it("rejects with an Error that carries the shell's text", async () => {
    installFakeBridge().on("plugin:updater|check", () => Promise.reject("update server answered 404"));
    await expect(checkForUpdate()).rejects.toThrow("update server answered 404");
  });
});
