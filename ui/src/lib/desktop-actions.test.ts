import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { copyText, openInVscode, revealInFolder, vscodeUrl } from "./desktop-actions";

describe("editor links", () => {
  it("encode each path segment and keep the separators", () => {
    const cases: Array<[string, string]> = [
      ["C:\\Users\\Dev\\My App", "vscode://file/C%3A/Users/Dev/My%20App"],
      ["C:/work/a#b/c?d", "vscode://file/C%3A/work/a%23b/c%3Fd"],
      ["/home/dev/my app/.planning/ROADMAP.md", "vscode://file/home/dev/my%20app/.planning/ROADMAP.md"],
      ["/home/dev/100%", "vscode://file/home/dev/100%25"],
    ];
    for (const [path, url] of cases) expect(vscodeUrl(path), path).toBe(url);
  });
});

describe("desktop actions", () => {
  it("go through the shell's clipboard and opener", async () => {
    const bridge = installFakeBridge()
      .answer("plugin:clipboard|write_text", null)
      .answer("plugin:opener|open_url", null)
      .answer("plugin:opener|reveal_item_in_dir", null);
    await copyText("/vesk-execute-phase 2");
    await revealInFolder("/home/dev/app");
    await openInVscode("/home/dev/app");
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { text: "/vesk-execute-phase 2" },
      { path: "/home/dev/app" },
      { url: "vscode://file/home/dev/app" },
    ]);
  });

  it("reject when the clipboard write fails", async () => {
    installFakeBridge().on("plugin:clipboard|write_text", () => Promise.reject({ kind: "io", message: "no display" }));
    await expect(copyText("x")).rejects.toEqual({ kind: "io", message: "no display" });
  });
});
