// The project view in the real window over the four real planning folders scanned from ~/Documents and two real
// Claude Code logs whose `cwd` is pointed into schedoodle at test time. The road: the project opens from its
// portfolio card; name, folder, summary, timeline, checklist and the STATE.md excerpt match the files and the
// backend; an edit of STATE.md on disk reaches the open view through the folder watcher without a reload; the
// tray's navigation event brings the view up again; the Sessions tab lists the two logs and "See all sessions"
// opens the filtered sessions view; the Charts tab draws its four cards; screenshots of the three tabs in both
// themes at two window sizes, where no chart's axis label overlaps another or leaves its chart.
import assert from "node:assert/strict";
import { cpSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { needsRealdata, REALDATA } from "./harness.mjs";

import { chartLabelProblems } from "./chart-labels.mjs";
import { APP, assertNotBlank, click, openTab, resizeWindow, runWithProgress, withApp } from "./harness.mjs";

const realdata = REALDATA;
const shotsDir = path.join(path.dirname(APP), "screenshots");

function layOut(home) {
  const docs = path.join(home, "Documents");
  for (const name of readdirSync(path.join(realdata, "planning"))) {
    cpSync(path.join(realdata, "planning", name), path.join(docs, name), { recursive: true });
  }
  const claude = path.join(realdata, "claude", "sample-project");
  for (const file of readdirSync(claude).sort().slice(0, 2)) {
    const text = readFileSync(path.join(claude, file), "utf8");
    const target = path.join(home, ".claude/projects/-docs-schedoodle", file);
    mkdirSync(path.dirname(target), { recursive: true });
    writeFileSync(target, text.replaceAll(`"cwd":"/path/to/Demo`, `"cwd":"${path.join(docs, "schedoodle")}`));
  }
}



// The summary's two headings for a project record.
const summaryOf = (project) => [
  project.currentMilestoneName ?? "Milestone not available",
  project.currentPhaseNumber && project.currentPhaseName
    ? `Phase ${project.currentPhaseNumber}: ${project.currentPhaseName}`
    : "Phase not available",
];

const overviewState = () => ({
  heading: document.querySelector(".app-view h1")?.textContent ?? null,
  rootPath: document.querySelector(".detail-root-path")?.textContent,
  summary: Array.from(document.querySelectorAll(".detail-summary h2"), (h) => h.textContent),
  progress: document.querySelector(".milestone-progress-row span")?.textContent,
  timeline: Array.from(document.querySelectorAll(".timeline-milestone-row"), (r) => ({
    label: r.querySelector(".timeline-milestone-label")?.textContent,
    segments: (r.querySelector(".timeline-track")?.getAttribute("data-segments") ?? "").split(" ").filter(Boolean).length,
  })),
  items: Array.from(document.querySelectorAll(".plan-item"), (li) => li.textContent),
  badge: document.querySelector(".plan-count-badge")?.textContent,
  excerpt: document.querySelector(".state-excerpt")?.innerText ?? "",
});


test("the project view opens from its card, follows STATE.md edits and shows its sessions and charts", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await runWithProgress(app, "scan_projects");
      await runWithProgress(app, "index_sessions");
      const portfolio = (await app.invoke("get_portfolio")).ok;
      const id = portfolio.projects.find((p) => p.name === "schedoodle")?.id;
      assert.ok(id, JSON.stringify(portfolio.projects.map((p) => p.name)));
      const project = (await app.invoke("get_project", { projectId: id })).ok;
      const milestones = (await app.invoke("get_project_milestones", { projectId: id })).ok;
      const panel = (await app.invoke("get_project_phase_panel", { projectId: id })).ok;

      // What the files say: STATE.md's current position names phase 19 "Expand Eval Suite".
      const stateFile = readFileSync(path.join(project.planningPath, "STATE.md"), "utf8");
      assert.match(stateFile, /Phase: 19 of 19 \(Expand Eval Suite\)/);
      assert.ok(panel.stateExcerpt.includes("Phase: 19 of 19 (Expand Eval Suite)"), panel.stateExcerpt);
      const phaseCount = milestones.reduce((n, m) => n + m.phases.length, 0);
      assert.ok(phaseCount >= 19, `${phaseCount} phases`);

      // The project opens from its card on the portfolio.
      await app.waitFor(`return document.querySelectorAll("article.project-card").length === 4;`, { timeoutMs: 30000 });
      // As a user would: the card scrolled into the window (cards below it are drawn only when scrolled near), then
      // a real click on its link.
      const cardLink = `a.project-card-link[href=${JSON.stringify(`/project/${encodeURIComponent(id)}`)}]`;
      await app.executeAsync((css, done) => {
        document.querySelector(css).closest("article").scrollIntoView({ block: "center" });
        requestAnimationFrame(() => setTimeout(done, 0));
      }, cardLink);
      await click(app, cardLink);
      await app.waitFor(`return document.querySelector(".app-view h1")?.textContent === "schedoodle"
        && document.querySelectorAll(".timeline-milestone-row").length > 0;`, { timeoutMs: 30000 });
      assert.equal(await app.execute(() => location.pathname), `/project/${encodeURIComponent(id)}`);
      const shown = await app.execute(overviewState);
      assert.equal(shown.heading, "schedoodle");
      assert.equal(shown.rootPath, project.rootPath);
      assert.equal(path.basename(shown.rootPath), "schedoodle");
      assert.deepEqual(shown.summary, summaryOf(project));
      assert.equal(shown.progress, `${Math.min(100, Math.max(0, Math.round(project.milestoneProgressPct)))}%`);
      assert.deepEqual(
        shown.timeline.map((r) => r.segments),
        milestones.map((m) => m.phases.length),
      );
      assert.ok(shown.timeline.every((r, i) => r.label.startsWith(milestones[i].name ?? "Milestone not available")));
      assert.deepEqual(shown.items, panel.items.map((item) => item.text));
      assert.equal(shown.badge, `${panel.completedItemCount} of ${panel.totalItemCount} plans complete`);
      assert.ok(shown.excerpt.includes("Phase: 19 of 19 (Expand Eval Suite)"), shown.excerpt);
      assert.ok(shown.excerpt.includes("Open STATE.md"));

      // An edit of STATE.md on disk reaches the open view without a reload: the watcher rescans the project and
      // the page refetches on "project:updated". The project is reopened ("Status: Complete" becomes "Executing"
      // in both places), so besides the excerpt the summary now names phase 19 as current.
      const statePath = path.join(project.planningPath, "STATE.md");
      const watched = async () => {
        const status = (await app.invoke("get_watcher_status")).ok;
        return status?.roots.some((r) => r.root === project.planningPath && r.mode === "native");
      };
      for (const until = Date.now() + 30000; !(await watched()); ) {
        assert.ok(Date.now() < until, "the watcher never watched schedoodle's planning folder");
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      await app.execute(() => {
        window.__sameDocument = true;
      });
      const edited = stateFile
        .replace("status: completed", "status: executing")
        .replace("Status: Complete", "Status: Executing (reopened for an edit on disk)");
      assert.notEqual(edited, stateFile);
      // Written beside it and renamed over it, as editors save, so the watcher never reads half a file.
      writeFileSync(`${statePath}.e2e-tmp`, edited);
      renameSync(`${statePath}.e2e-tmp`, statePath);
      await app.waitFor(`return (document.querySelector(".state-excerpt")?.innerText ?? "")
        .includes("Status: Executing (reopened for an edit on disk)");`, { timeoutMs: 60000, intervalMs: 200 });
      assert.equal(await app.execute(() => window.__sameDocument), true, "the page was reloaded");
      const reopened = (await app.invoke("get_project", { projectId: id })).ok;
      assert.equal(summaryOf(project)[1], "Phase not available");
      assert.equal(summaryOf(reopened)[1], "Phase 19: Expand Eval Suite");
      await app.waitFor(
        `return JSON.stringify(Array.from(document.querySelectorAll(".detail-summary h2"), (h) => h.textContent))
          === ${JSON.stringify(JSON.stringify(summaryOf(reopened)))};`,
        { timeoutMs: 30000 },
      );
      const after = await app.execute(overviewState);
      assert.ok(after.excerpt.includes("Phase: 19 of 19 (Expand Eval Suite)"), after.excerpt);
      assert.equal(after.progress, `${Math.min(100, Math.max(0, Math.round(reopened.milestoneProgressPct)))}%`);
      assert.deepEqual(after.items, (await app.invoke("get_project_phase_panel", { projectId: id })).ok.items.map((i) => i.text));

      // Back on the portfolio, the tray's navigation event brings the view up again.
      await click(app, "a.back-link");
      await app.waitFor(`return location.pathname === "/" && document.querySelectorAll("article.project-card").length === 4;`,
        { timeoutMs: 30000 });
      assert.deepEqual(
        await app.invoke("automation:emit_to_main", { event: "trayNavigate", payload: { route: `/project/${encodeURIComponent(id)}` } }),
        { ok: null },
      );
      await app.waitFor(`return document.querySelector(".app-view h1")?.textContent === "schedoodle"
        && document.querySelectorAll(".timeline-milestone-row").length > 0
        && (document.querySelector(".state-excerpt")?.innerText ?? "").includes("Status: Executing");`, { timeoutMs: 30000 });
      assert.equal(await app.execute(() => window.__sameDocument), true);

      // Sessions: the two logs, and the link to the filtered sessions view.
      await openTab(app, "Sessions");
      await app.waitFor(`return document.querySelectorAll(".sessions-table tbody tr").length === 2;`, { timeoutMs: 30000 });
      const sessionRows = await app.execute(() =>
        Array.from(document.querySelectorAll(".sessions-table tbody tr"), (tr) => tr.querySelector("td:nth-child(2)")?.textContent),
      );
      assert.deepEqual(sessionRows, ["Claude", "Claude"]);
      const shots = [["overview", null], ["sessions", "Sessions"], ["charts", "Charts"]];
      await click(app, "a.secondary-link");
      await app.waitFor(`return location.pathname === "/sessions";`, { timeoutMs: 30000 });
      assert.equal(await app.execute(() => new URLSearchParams(location.search).get("project")), id);
      await app.execute(() => history.back());
      await app.waitFor(`return document.querySelector(".app-view h1")?.textContent === "schedoodle";`);

      // Charts: four cards, the sessions per day drawn as bars.
      const chartsDrawn = `document.querySelectorAll(".charts-grid .chart-card").length === 4
        && document.querySelectorAll(".charts-grid .chart-skeleton").length === 0
        && Array.from(document.querySelectorAll(".charts-grid svg .chart-plot-series"))
          .some((p) => (p.getAttribute("d") ?? "").includes("V"))`;
      await openTab(app, "Charts");
      await app.waitFor(`return ${chartsDrawn};`, { timeoutMs: 30000 });
      const cards = await app.execute(() =>
        Array.from(document.querySelectorAll(".charts-grid .chart-card"), (c) => ({
          title: c.querySelector("h2")?.textContent,
          drawn: !!c.querySelector("svg.chart-plot-surface"),
          empty: !!c.querySelector(".chart-empty-state"),
        })),
      );
      assert.deepEqual(cards.map((c) => c.title), ["Sessions per day", "Tokens per day", "Average duration", "Milestone velocity"]);
      assert.ok(cards[0].drawn && cards[1].drawn && cards[2].drawn, JSON.stringify(cards));
      assert.ok(cards.every((c) => c.drawn !== c.empty), JSON.stringify(cards));

      // Screenshots of the three tabs, light and dark, at two window sizes.
      mkdirSync(shotsDir, { recursive: true });
      for (const theme of ["Light", "Dark"]) {
        await app.execute((label) => {
          Array.from(document.querySelectorAll("[aria-label='Theme mode'] button")).find((b) => b.textContent === label).click();
        }, theme);
        for (const [name, label] of shots) {
          await openTab(app, label ?? "Overview");
          for (const [width, height] of [[1100, 760], [800, 560]]) {
            await resizeWindow(app, width, height);
            // On the Charts tab, once its charts are drawn (a tab opened again may first show their placeholders).
            const measured = `return (${name === "charts" ? chartsDrawn : "true"}) && (${chartLabelProblems.toString()})();`;
            const { labels, problems } = await app.waitFor(measured);
            const file = path.join(shotsDir, `project-${name}-${theme.toLowerCase()}-${width}x${height}.png`);
            assertNotBlank(await app.screenshot(file), file);
            assert.deepEqual(problems, [], `${name} at ${width}x${height}`);
            // The three drawn charts carry their value and category labels.
            if (name === "charts") assert.ok(labels >= 3 * 3, `${labels} labels at ${width}x${height}`);
          }
        }
      }
    },
    { setup: layOut, timeoutMs: 90000 },
  );
});
