// Settings save in the real window: save_settings through window.vesk.invoke answers with the normalised record,
// writes the autostart entry under the temporary XDG_CONFIG_HOME with this build's path (and removes it again),
// and the page hears "settings-changed" for each save.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, realpathSync } from "node:fs";
import path from "node:path";
import { APP, withApp } from "./harness.mjs";

// The Exec argument as the entry writer quotes it: double quotes, `"` `` ` `` `$` `\` escaped, then the entry's
// own escapes (backslash doubled, "%" as "%%").
const quoteExec = (arg) =>
  `"${arg.replace(/["`$\\]/g, (c) => "\\" + c)}"`.replace(/[\\%]/g, (c) => (c === "\\" ? "\\\\" : "%%"));

test("save_settings writes and removes the autostart entry and the page hears settings-changed", async () => {
  await withApp(async (app) => {
    const entry = path.join(app.configHome, "autostart", "com.tolvane.vesk-dashboard.desktop");
    await app.execute(() => {
      window.__settingsHeard = [];
      window.vesk.listen("settings-changed", (payload) => window.__settingsHeard.push(payload));
    });
    const current = await app.invoke("get_settings");
    assert.ok(current.ok, JSON.stringify(current));
    assert.equal(current.ok.autostartEnabled, false);
    assert.equal(existsSync(entry), false);

    const on = await app.invoke("save_settings", {
      input: {
        ...current.ok,
        scanRoots: ["  ~/Documents  ", "", "~/code"],
        trayBarSort: "recentActivity",
        globalSessionsDefaultRange: "14d",
        autostartEnabled: true,
      },
    });
    assert.deepEqual(on, {
      ok: { ...current.ok, scanRoots: ["~/Documents", "~/code"], autostartEnabled: true, globalSessionsDefaultRange: "7d" },
    });
    const text = readFileSync(entry, "utf8");
    assert.ok(text.startsWith("[Desktop Entry]\n"), text);
    assert.ok(text.includes(`\nExec=${quoteExec(realpathSync(APP))} --autostart\n`), text);
    await app.waitFor(() => window.__settingsHeard.length === 1);

    const off = await app.invoke("save_settings", { input: { ...on.ok, autostartEnabled: false } });
    assert.deepEqual(off, { ok: { ...on.ok, autostartEnabled: false } });
    assert.equal(existsSync(entry), false);
    await app.waitFor(() => window.__settingsHeard.length === 2);
    assert.deepEqual(await app.execute(() => window.__settingsHeard), [
      { event: "settingsChanged" },
      { event: "settingsChanged" },
    ]);
    assert.deepEqual((await app.invoke("get_settings")).ok, off.ok);
  });
});
