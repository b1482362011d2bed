// The portfolio in the real window over the four real planning folders: it scans on opening and shows their
// cards, "Index Sessions" over two logs written now fills the index panel and today's heatmap square, "Copy next
// command" puts the exact command on the X clipboard, and screenshots of both themes at two sizes are written to
// build/screenshots for a look by eye. Numbers are formatted in the page with its own locale (LANG is pinned).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { isDeepStrictEqual } from "node:util";

import { APP, assertNotBlank, copyFromCard, needsRealdata, REALDATA, resizeWindow, stillness, todaySoFar, withApp } from "./harness.mjs";

const realdata = REALDATA;
const PROJECTS = ["BS2BG", "photophore", "schedoodle", "wp-sudo"];
// The display names the scanner makes of those folder names.
const NAMES = ["BS2BG", "photophore", "schedoodle", "wp sudo"];
const env = { LANG: "C.UTF-8", LC_ALL: "C.UTF-8" };

function copyPlanning(home) {
  for (const name of PROJECTS) {
    cpSync(path.join(realdata, "planning", name), path.join(home, "Documents", name), { recursive: true });
  }
}

async function waitForScan(app) {
  await app.waitFor(() => document.querySelector("[data-panel='scan'] h2")?.textContent === "Scan complete", {
    timeoutMs: 30000,
  });
}

// What a card shows, read from the page.
const readCards = () =>
  Array.from(document.querySelectorAll("article.project-card"), (card) => ({
    name: card.querySelector("h2")?.textContent,
    href: card.querySelector("a")?.getAttribute("href"),
    progress: card.querySelector(".project-card-pct")?.textContent,
    phase: card.querySelector(".project-card-phase")?.textContent,
    milestone: card.querySelector(".project-card-milestone")?.textContent,
  }));

test("the portfolio scans on opening and shows the four real projects", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await waitForScan(app);
      await app.waitFor(() => document.querySelectorAll("article.project-card").length === 4, { timeoutMs: 30000 });
      const cardsOf = (portfolio) =>
        portfolio.projects.map((p) => ({
          name: p.name,
          href: `/project/${encodeURIComponent(p.id)}`,
          progress: `${Math.min(100, Math.max(0, Math.round(p.milestoneProgressPct ?? 0)))}%`,
          phase:
            p.currentPhaseNumber && p.currentPhaseName
              ? `Phase ${p.currentPhaseNumber}: ${p.currentPhaseName}`
              : "Phase not available",
          milestone: p.currentMilestoneName ?? "Milestone not available",
        }));
      // The cards are the backend's records in its order. The watcher's first pass may store a project again just
      // after the page's scan (another second of "last scanned", another order): the page then reads the portfolio
      // again on the update it hears, so the cards are compared until both agree.
      let expected;
      let cards;
      for (const until = Date.now() + 30000; ; ) {
        const portfolio = (await app.invoke("get_portfolio")).ok;
        assert.deepEqual(portfolio.projects.map((p) => p.name).sort(), [...NAMES].sort());
        expected = cardsOf(portfolio);
        cards = await app.execute(readCards);
        if (isDeepStrictEqual(cards, expected) || Date.now() > until) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.deepEqual(cards, expected);
      // The finished project reads full; at least one project names its current phase.
      assert.equal(expected.find((c) => c.name === "schedoodle").progress, "100%");
      assert.ok(expected.some((c) => c.phase.startsWith("Phase ")), JSON.stringify(expected));

      const texts = await app.execute(() => ({
        count: document.querySelector(".portfolio-header p")?.textContent,
        expectedCount: `${new Intl.NumberFormat().format(4)} visible projects`,
        tracked: document.querySelector(".portfolio-stat dd")?.textContent,
        progressText: document.querySelector("[data-panel='scan'] .scan-status-text")?.textContent,
        squares: document.querySelectorAll(".activity-heatmap rect").length,
      }));
      assert.equal(texts.count, texts.expectedCount);
      assert.equal(texts.tracked, "4");
      assert.equal(texts.progressText, "Scan complete");
      assert.equal(texts.squares, 90);
    },
    { setup: copyPlanning, env },
  );
});

/** Two small logs of today, one per source, working inside `projectDir`; `today` from todaySoFar(). */
function writeLogs(home, projectDir, today) {
  const { start, now } = today;
  // Two minutes of events, squeezed into today when the day is younger than that.
  const scale = Math.min(1, (now - start) / 120000);
  const at = (msAgo) => new Date(now - msAgo * scale).toISOString();
  const claudeDir = path.join(home, ".claude", "projects", "-home-dev-Documents-schedoodle");
  mkdirSync(claudeDir, { recursive: true });
  const claude = [
    { type: "user", sessionId: "e2e-claude-1", cwd: projectDir, timestamp: at(120000), message: { role: "user", content: "hi" } },
    {
      type: "assistant",
      sessionId: "e2e-claude-1",
      cwd: projectDir,
      timestamp: at(60000),
      requestId: "req-1",
      message: { id: "msg-1", model: "claude-x", usage: { input_tokens: 1200, output_tokens: 34 } },
    },
  ];
  writeFileSync(path.join(claudeDir, "e2e-claude-1.jsonl"), claude.map((l) => JSON.stringify(l) + "\n").join(""));

  const day = new Date(now);
  const codexDir = path.join(
    home,
    ".codex",
    "sessions",
    String(day.getFullYear()),
    String(day.getMonth() + 1).padStart(2, "0"),
    String(day.getDate()).padStart(2, "0"),
  );
  mkdirSync(codexDir, { recursive: true });
  const codex = [
    { timestamp: at(90000), type: "session_meta", payload: { id: "e2e-codex-1", timestamp: at(90000), cwd: path.join(projectDir, "src") } },
    { timestamp: at(80000), type: "response_item", payload: { type: "message", role: "assistant" } },
    {
      timestamp: at(70000),
      type: "event_msg",
      payload: { type: "token_count", info: { total_token_usage: { input_tokens: 500, output_tokens: 20 } } },
    },
  ];
  writeFileSync(path.join(codexDir, "rollout-e2e-codex-1.jsonl"), codex.map((l) => JSON.stringify(l) + "\n").join(""));
}

test("Index Sessions fills the panel and today's square; Copy next command puts the exact command on the clipboard", needsRealdata(), async () => {
  let today;
  await withApp(
    async (app) => {
      await waitForScan(app);
      await app.waitFor(() => document.querySelectorAll("article.project-card").length === 4, { timeoutMs: 30000 });

      await app.execute(() =>
        Array.from(document.querySelectorAll(".portfolio-header button"))
          .find((b) => b.textContent === "Index Sessions")
          .click(),
      );
      await app.waitFor(() => document.querySelector("[data-panel='index'] h2")?.textContent === "Sessions indexed", {
        timeoutMs: 30000,
      });
      // The shell's bridge is frozen, so the page's own call cannot be watched: the two logs make a summary of
      // 2 files, 2 sessions and 0 unmatched, which the backend's figures below confirm.
      const panel = await app.execute(() => {
        const n = (v) => new Intl.NumberFormat().format(v);
        return {
          totals: Array.from(document.querySelectorAll("[aria-label='Session indexing totals'] li"), (li) => li.textContent),
          expected: [`${n(2)} files`, `${n(2)} sessions`, `${n(0)} unmatched`],
          text: document.querySelector("[data-panel='index'] .scan-status-text")?.textContent,
          label: document.querySelector("[data-panel='index'] .scan-status-label")?.textContent,
        };
      });
      assert.deepEqual(panel.totals, panel.expected);
      assert.equal(panel.label, "Codex");
      assert.equal(panel.text, "Session index updated");

      // The square of the day the sessions were written in (today) names the project they worked in, and the last
      // square is the page's today: that day, or a later one should the day have turned since.
      const daySquare = (key) => {
        const local = (d) => [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, "0")).join("-");
        const rect = document.querySelector(`.activity-heatmap rect[data-date='${key}']`);
        const title = rect?.querySelector("title")?.textContent ?? "";
        if (!title.startsWith("2 sessions")) return null;
        const last = document.querySelector(".activity-heatmap rect:last-of-type").getAttribute("data-date");
        return { title, cls: rect.getAttribute("class"), last, today: local(new Date()) };
      };
      const square = await app.waitFor(`return (${daySquare.toString()})(${JSON.stringify(today.key)});`);
      assert.match(square.title, /^2 sessions · schedoodle · /);
      assert.equal(square.cls, "heatmap-cell-2");
      if (square.today === today.key) assert.equal(square.last, today.key);
      else assert.ok(square.last >= today.key, JSON.stringify(square));

      // Copy the project's next command and read the X clipboard back.
      const after = (await app.invoke("get_portfolio")).ok;
      const project = after.projects.find((p) => p.name === "schedoodle");
      assert.equal(project.sessionsLast7d, 2);
      assert.equal(after.unmatchedSessions.count, 0);
      await copyFromCard(app, "schedoodle");
      const clipboard = execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 30000 });
      assert.equal(clipboard, project.nextCommand);
      assert.ok(project.nextCommand.startsWith("/vesk-"), project.nextCommand);
    },
    {
      setup: async (home) => {
        copyPlanning(home);
        today = await todaySoFar();
        writeLogs(home, path.join(home, "Documents", "schedoodle"), today);
      },
      env,
    },
  );
});

// ---- Screenshots ------------------------------------------------------------------------------------------------

test("screenshots of the portfolio, light and dark, at 1100 × 760 and at the 800 × 560 minimum", needsRealdata(), async () => {
  const dir = path.join(path.dirname(APP), "screenshots");
  mkdirSync(dir, { recursive: true });
  await withApp(
    async (app) => {
      await waitForScan(app);
      await app.waitFor(() => document.querySelectorAll("article.project-card").length === 4, { timeoutMs: 30000 });
      for (const [width, height] of [
        [1100, 760],
        [800, 560],
      ]) {
        await resizeWindow(app, width, height);
        for (const theme of ["Light", "Dark"]) {
          await app.execute((label) => {
            Array.from(document.querySelectorAll("[aria-label='Theme mode'] button"))
              .find((b) => b.textContent === label)
              .click();
          }, theme);
          // The theme in force and its colours faded in.
          await app.waitFor(
            `return document.documentElement.getAttribute("data-color-scheme") === ${JSON.stringify(theme.toLowerCase())}
              && document.querySelector("[aria-label='Theme mode'] button[aria-pressed='true']")?.textContent === ${JSON.stringify(theme)}
              && (${stillness.toString()})();`,
          );
          const file = path.join(dir, `portfolio-${theme.toLowerCase()}-${width}x${height}.png`);
          await app.screenshot(file);
          assertNotBlank(readFileSync(file), file);
        }
      }
    },
    { setup: copyPlanning, env },
  );
});
