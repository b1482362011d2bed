// Every view as a user meets it, in the real window over the four real planning folders, the real logs and 136
// seeded sessions over 120 days: one table of (route, tab, width, theme) cases, each checked for
// - a page no wider than the window (document.scrollingElement.scrollWidth <= innerWidth);
// - no violation of axe-core's colour-contrast rule (its source injected through WebDriver, which the page's content
//   security policy does not govern), and every SVG label at 4.5:1, which axe leaves undecided;
// - a focus ring on every control the Tab key reaches: 2 px or more, 3:1 against what it is drawn on, not cut off;
//   and on the theme switch, read from the pixels: each button's ring changes a 2 px band around it by 3:1 or more;
// - what the view itself must show: counts grouped under the C locale (which groups no digits of its own), and the
//   STATE.md excerpt scrolling clear of its "Open STATE.md" footer.
// A screenshot of each case goes to build/screenshots for a look by eye.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { cpSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  APP,
  copyRealLogs,
  decodePng,
  needsRealdata,
  openTab,
  ORIGIN,
  REALDATA,
  runWithProgress,
  stillness,
  withApp,
} from "./harness.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const realdata = REALDATA;
const shotsDir = path.join(path.dirname(APP), "screenshots");
const axeSource = readFileSync(createRequire(path.join(repoRoot, "ui/package.json")).resolve("axe-core/axe.min.js"), "utf8");
const DAY = 86_400_000;

function layOut(home) {
  const docs = path.join(home, "Documents");
  for (const name of readdirSync(path.join(realdata, "planning"))) {
    cpSync(path.join(realdata, "planning", name), path.join(docs, name), { recursive: true });
  }
  copyRealLogs(home, "/redacted/path/fa3f7eaace");
}

// 136 sessions over the last 120 days (counted back from now, so they hold at any hour), spread over the four
// projects with a few unattributed, token counts up to several million.
function seedSessions(cachePath, ids) {
  const now = Date.now();
  const projects = ids.map((id) => `'${id}'`).join(", ");
  const sql = `
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 135)
    INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
      duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
    SELECT 'seed-' || i, CASE WHEN i % 3 = 0 THEN 'codex' ELSE 'claude' END, '/seeded/' || i || '.jsonl',
      'seed-' || i, CASE WHEN i % 9 = 0 THEN NULL ELSE json_extract(json_array(${projects}), '$[' || (i % ${ids.length}) || ']') END,
      '/seeded', ${now} - (i * 4513 % 120) * ${DAY} - (i * 7919 % ${DAY}), NULL, (i * 37 % 180) * 60000,
      i % 40 + 1, (i * 7331017) % 7300000, (i * 1319) % 90000, 'seed-model',
      CASE WHEN i % 9 = 0 THEN 'unmatched' ELSE 'cwd' END, ${Math.floor(now / 1000)}, ${Math.floor(now / 1000)}
    FROM n;
    UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
      local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
      local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
      WHERE started_at IS NOT NULL AND local_day IS NULL;`;
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", cachePath, sql]);
}

// ---- What is measured in the page -------------------------------------------------------------------------------

// Scrolls the page through once, a window's height at a time: cards outside the window (content-visibility) take a
// theme's colours only when they come near it, and their transitions run then.
const scrollThrough = (done) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  (async () => {
    for (let y = 0; y < document.scrollingElement.scrollHeight; y += window.innerHeight) {
      window.scrollTo(0, y);
      await frame();
    }
    window.scrollTo(0, 0);
    await frame();
    done(true);
  })();
};

// The view is drawn and holds still: its data has arrived (`ready`, an expression over the page), no placeholder
// is left, and nothing moves.
const settled = (ready) =>
  `return (${ready}) && !document.querySelector(".chart-skeleton, .table-skeleton, [aria-busy='true']")
    && (${stillness.toString()})();`;

const overflow = () => ({ scrollWidth: document.scrollingElement.scrollWidth, innerWidth: window.innerWidth });

// Runs axe-core's colour-contrast rule over the document: its violations. (What it leaves undecided, text in SVG
// drawings and table cells scrolled out of their card, is covered by the page's own checks and the wider window.)
function contrast(done) {
  window.axe
    .run(document, { runOnly: { type: "rule", values: ["color-contrast"] }, resultTypes: ["violations"] })
    .then(
      (result) => {
        const describe = (rule) =>
          rule.nodes.map((node) => `${node.target.join(" ")} ${node.html.slice(0, 60)}: ${node.any.map((c) => c.message).join("; ")}`);
        done({ violations: result.violations.flatMap(describe) });
      },
      (error) => done({ error: String(error?.message ?? error) }),
    );
}

// ---- Contrast the page works out itself ------------------------------------------------------------------------

// Installs window.__screens, the checks that axe-core leaves undecided or does not make, run in the page:
// - svgText(): every SVG text (heatmap and chart labels) reads 4.5:1 against the background it is drawn on;
// - startFocusLog() / focusProblems(): while the log runs, every control that focus reaches is measured while it
//   holds the focus, once the page has scrolled it into view: when the next Tab press begins (its keydown, before
//   focus moves on) and, for the last one, when focusProblems is called. It must match :focus-visible and show a
//   focus ring of 2 px or more, an outline or a box shadow, whose colour stands 3:1 apart from what it is drawn
//   against (the element's own background for a ring drawn inside it, the background behind it for one drawn
//   outside), and which no box that clips its overflow cuts off. startFocusLog returns how many controls could take
//   focus.
function installPageChecks() {
  const canvas = document.createElement("canvas");
  canvas.width = 1;
  canvas.height = 1;
  const paint = canvas.getContext("2d", { willReadFrequently: true });
  // Any CSS colour as [r, g, b, alpha 0..1], through the canvas (it reads every syntax the page may compute).
  const rgba = (colour) => {
    paint.clearRect(0, 0, 1, 1);
    paint.fillStyle = "rgba(0, 0, 0, 0)";
    paint.fillStyle = colour;
    paint.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3])).concat(1);
  // The colour behind `element`: its ancestors' backgrounds laid over each other, from the first opaque one up.
  const behind = (element) => {
    const layers = [];
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      const colour = rgba(getComputedStyle(node).backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    let result = rgba(getComputedStyle(document.body).backgroundColor);
    if (result[3] < 1) result = [255, 255, 255, 1];
    for (const layer of layers.reverse()) result = over(layer, result);
    return result;
  };
  const luminance = ([r, g, b]) => {
    const channel = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const name = (element) => {
    const classes = typeof element.className === "string" && element.className.trim()
      ? `.${element.className.trim().split(/\s+/).join(".")}` : "";
    return `${element.tagName.toLowerCase()}${classes} "${(element.getAttribute("aria-label") ?? element.textContent ?? "").trim().slice(0, 30)}"`;
  };

  // One line per drawing and contrast, naming the texts, not one per label.
  const svgText = () => {
    const found = new Map();
    for (const text of document.querySelectorAll("svg text")) {
      if (text.getClientRects().length === 0 || !text.textContent.trim()) continue;
      const style = getComputedStyle(text);
      const fill = rgba(style.fill);
      const ground = behind(text.parentElement);
      const alpha = fill[3] * Number(style.fillOpacity || 1) * Number(style.opacity || 1);
      const contrast = ratio(over([...fill.slice(0, 3), alpha], ground), ground);
      if (contrast < 4.5) {
        const key = `${name(text.closest("[aria-label]") ?? text)}: labels read ${contrast.toFixed(2)}:1`;
        found.set(key, [...(found.get(key) ?? []), text.textContent.trim()]);
      }
    }
    return Array.from(found, ([key, texts]) => `${key} (${texts.slice(0, 4).map((t) => `"${t}"`).join(", ")}${texts.length > 4 ? ", …" : ""})`);
  };

  // Box shadows as the page computes them: "rgb(…) 0px 0px 0px 3px", several joined by commas, maybe "inset".
  const shadows = (value) =>
    value === "none"
      ? []
      : value.split(/,(?![^(]*\))/).map((part) => {
          const colour = /(rgba?|color)\([^)]*\)/.exec(part)?.[0] ?? "transparent";
          const lengths = part.replace(colour, "").match(/-?[\d.]+px/g)?.map(parseFloat) ?? [];
          return { colour, inset: part.includes("inset"), blur: lengths[2] ?? 0, spread: lengths[3] ?? 0 };
        });
  const measure = (element) => {
    const style = getComputedStyle(element);
    let ring;
    if (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) {
      const width = parseFloat(style.outlineWidth);
      const offset = parseFloat(style.outlineOffset);
      ring = { colour: style.outlineColor, width, inside: offset <= -width, reach: Math.max(0, offset + width) };
    } else {
      const shadow = shadows(style.boxShadow).find((s) => s.blur === 0 && s.spread > 0 && rgba(s.colour)[3] > 0);
      if (shadow) ring = { colour: shadow.colour, width: shadow.spread, inside: shadow.inset, reach: shadow.inset ? 0 : shadow.spread };
    }
    if (!element.matches(":focus-visible")) return ["not in keyboard focus"];
    if (!ring) return ["no focus ring"];
    const problems = [];
    const ground = ring.inside ? over(rgba(style.backgroundColor), behind(element.parentElement)) : behind(element.parentElement);
    const contrast = ratio(over(rgba(ring.colour), ground), ground);
    if (ring.width < 2) problems.push(`a ${ring.width} px ring`);
    if (contrast < 3) problems.push(`its ring reads ${contrast.toFixed(2)}:1`);
    const box = element.getBoundingClientRect();
    for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
      const clip = getComputedStyle(node);
      if (clip.overflowX === "visible" && clip.overflowY === "visible") continue;
      const frame = node.getBoundingClientRect();
      const left = frame.left + node.clientLeft;
      const top = frame.top + node.clientTop;
      if (box.left - ring.reach < left - 0.5 || box.top - ring.reach < top - 0.5
        || box.right + ring.reach > left + node.clientWidth + 0.5 || box.bottom + ring.reach > top + node.clientHeight + 0.5) {
        problems.push(`its ring is cut off by ${name(node)}`);
        break;
      }
    }
    return problems;
  };

  let log = [];
  // The control that holds the focus, measured once: Tab moves the focus and scrolls the control into view in its
  // default action, so by the next press's keydown (or by focusProblems) both have happened.
  const measureFocused = () => {
    const element = document.activeElement;
    if (element && element !== document.body && element !== log.at(-1)?.element) log.push({ element, problems: measure(element) });
  };
  const onKey = (event) => {
    if (event.key === "Tab") measureFocused();
  };
  const startFocusLog = () => {
    log = [];
    document.activeElement?.blur();
    window.scrollTo(0, 0);
    document.addEventListener("keydown", onKey, true);
    return Array.from(document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")).filter(
      (element) => element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0,
    ).length;
  };
  const focusProblems = () => {
    measureFocused();
    document.removeEventListener("keydown", onKey, true);
    document.activeElement?.blur();
    window.scrollTo(0, 0);
    // One line per kind of control and problem, not one per row of a table.
    const lines = new Map();
    for (const { element, problems } of log) {
      for (const problem of problems) {
        const key = `${element.tagName}.${element.className}:${problem.replace(/[\d.]+:1/, "")}`;
        if (!lines.has(key)) lines.set(key, `${name(element)}: ${problem}`);
      }
    }
    return { reached: new Set(log.map((entry) => entry.element)).size, problems: [...lines.values()] };
  };
  window.__screens = { svgText, startFocusLog, focusProblems };
  return true;
}

// Presses Tab `count` times as a keyboard does (the page measures each control that took the focus when the next
// press begins). WebDriver answers once the page has handled every press.
async function tabThrough(app, count) {
  const presses = [];
  for (let i = 0; i < count; i += 1) {
    presses.push({ type: "keyDown", value: "\uE004" }, { type: "keyUp", value: "\uE004" });
  }
  await app.webdriver("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: presses }] });
  await app.webdriver("DELETE", "/actions");
}

// ---- Focus rings from the pixels --------------------------------------------------------------------------------

// The relative luminance of an sRGB colour and the contrast of two (WCAG's formulas).
const luminance = ([r, g, b]) => {
  const channel = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
};
const contrastRatio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

// How many pixels in and around `box` (a CSS pixel rectangle, grown by 6 px) changed by at least 3:1 between two
// screenshots of the same page.
function ringPixels(before, after, box) {
  const [a, b] = [decodePng(before), decodePng(after)];
  let count = 0;
  const [x0, y0] = [Math.max(0, Math.floor(box.left - 6)), Math.max(0, Math.floor(box.top - 6))];
  const [x1, y1] = [Math.min(a.width, Math.ceil(box.right + 6)), Math.min(a.height, Math.ceil(box.bottom + 6))];
  for (let y = y0; y < y1; y += 1) {
    for (let x = x0; x < x1; x += 1) {
      if (contrastRatio(a.pixel(x, y), b.pixel(x, y)) >= 3) count += 1;
    }
  }
  return count;
}

// Resolves once the page has drawn a new frame (what a screenshot then shows is the current state).
const painted = (app) => app.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));

// Presses Tab through the page's actions (a real key, so :focus-visible applies) and returns the focused control.
async function tab(app) {
  await app.webdriver("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE004" }, { type: "keyUp", value: "\uE004" }] }],
  });
  return await app.execute(() => {
    const element = document.activeElement;
    const box = element.getBoundingClientRect();
    return { text: element.textContent, left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  });
}

// A display of this test's own (Xvfb picks a free number and names it on descriptor 3), so that its window holds the
// keyboard focus throughout: only a focused window matches :focus-visible and draws focus rings, and a window that a
// test running beside this one opens on a shared display takes the focus.
async function privateDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const exited = new Promise((resolve) => server.once("exit", resolve));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb named no display")), 30000);
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    exited.then(() => reject(new Error("Xvfb ended before it named a display")));
  });
  return {
    display,
    stop: async () => {
      server.kill("SIGTERM");
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
      if (server.exitCode === null && server.signalCode === null) server.kill("SIGKILL");
    },
  };
}

// Each button of the theme switch, reached with the keyboard, changes at least a 2 px ring around its box by 3:1
// or more (the area a 2 px outline of that box would cover, less a quarter for rounded and clipped corners).
async function themeSwitchRings(app) {
  const problems = [];
  await app.execute(() => {
    document.activeElement?.blur();
    window.scrollTo(0, 0);
  });
  await painted(app);
  const before = await app.screenshot();
  // Focus starts on the last navigation link; Tab then walks the switch's three buttons.
  await app.execute(() => {
    const links = document.querySelectorAll(".app-nav .nav-link");
    links[links.length - 1].focus();
  });
  for (const label of ["System", "Light", "Dark"]) {
    const focused = await tab(app);
    if (focused.text !== label) {
      problems.push(`Tab reached "${focused.text}" in place of "${label}"`);
      continue;
    }
    await app.waitFor(stillness);
    await painted(app);
    const after = await app.screenshot();
    const width = focused.right - focused.left;
    const height = focused.bottom - focused.top;
    const needed = Math.floor(0.75 * 2 * 2 * (width + height));
    const changed = ringPixels(before, after, focused);
    if (changed < needed) problems.push(`"${label}": ${changed} pixels of its focus ring change by 3:1, ${needed} needed`);
  }
  await app.execute(() => document.activeElement?.blur());
  return problems;
}

// ---- The cases --------------------------------------------------------------------------------------------------

// Checks of one view beyond the table's three, run in the page; each returns its problems.
function excerptFooterApart() {
  const panel = document.querySelector(".state-excerpt");
  const scroller = panel?.querySelector(".state-excerpt-scroll") ?? panel;
  const footer = panel?.querySelector(".state-excerpt-overflow");
  if (!scroller || !footer) return ["no STATE.md excerpt with its footer"];
  if (scroller.scrollHeight <= scroller.clientHeight) return ["the excerpt is not long enough to scroll"];
  const problems = [];
  for (const at of [0, scroller.scrollHeight / 2, scroller.scrollHeight]) {
    scroller.scrollTop = at;
    const view = scroller.getBoundingClientRect();
    const bar = footer.getBoundingClientRect();
    // The visible part of every line of text, and the footer, must not overlap.
    for (const line of scroller.querySelectorAll("p, h1, h2, h3, h4, h5, h6")) {
      const box = line.getBoundingClientRect();
      const top = Math.max(box.top, view.top);
      const bottom = Math.min(box.bottom, view.bottom);
      if (bottom > top && bottom > bar.top + 0.5 && top < bar.bottom - 0.5 && !footer.contains(line)) {
        problems.push(`"${line.textContent.slice(0, 40)}" runs under "Open STATE.md" (scrolled to ${Math.round(at)})`);
        break;
      }
    }
  }
  scroller.scrollTop = 0;
  return problems;
}

// Full counts are grouped in the page's locale even when it is the C locale's (no digit grouping of its own): the
// largest token count of a table reads with a separator, and so does the heatmap's busiest day.
function countsGrouped() {
  const problems = [];
  const cells = Array.from(document.querySelectorAll(".sessions-table td.numeric-cell"), (td) => td.textContent);
  const widest = cells.filter((text) => /^\d/.test(text)).sort((a, b) => b.length - a.length)[0] ?? "";
  if (!/^\d{1,3}(\D\d{3})+$/.test(widest)) problems.push(`table count "${widest}" is not grouped`);
  return problems;
}

function heatmapGrouped() {
  const titles = Array.from(document.querySelectorAll(".activity-heatmap rect title"), (t) => t.textContent);
  const tokens = titles.map((t) => / · ([^·]+) tokens$/.exec(t)?.[1] ?? "").sort((a, b) => b.length - a.length)[0] ?? "";
  return /^\d{1,3}(\D\d{3})+$/.test(tokens) ? [] : [`heatmap tokens "${tokens}" are not grouped`];
}

const VIEWS = [
  {
    name: "portfolio",
    path: "/",
    ready: `document.querySelector("[data-panel='scan'] h2")?.textContent === "Scan complete"
      && document.querySelectorAll("article.project-card").length === 4 && !!document.querySelector(".activity-heatmap rect")`,
    checks: [heatmapGrouped],
  },
  {
    name: "sessions",
    path: "/sessions?range=all",
    ready: `document.querySelectorAll(".sessions-table tbody tr").length > 50
      && document.querySelectorAll(".charts-grid svg.chart-plot-surface").length === 4`,
    checks: [countsGrouped],
  },
  { name: "settings", path: "/settings", ready: `!!document.querySelector(".settings-page #watcher-status-title")` },
  {
    name: "project-overview",
    tab: "Overview",
    ready: `document.querySelectorAll(".timeline-milestone-row").length > 0 && !!document.querySelector(".state-excerpt p")`,
    checks: [excerptFooterApart],
  },
  {
    name: "project-sessions",
    tab: "Sessions",
    ready: `document.querySelectorAll(".sessions-table tbody tr").length > 1`,
    checks: [countsGrouped],
  },
  { name: "project-charts", tab: "Charts", ready: `document.querySelectorAll(".charts-grid svg.chart-plot-surface").length >= 3` },
];
const SIZES = [
  [800, 560],
  [1100, 760],
];
const THEMES = ["Light", "Dark"];

test(
  "every view at 800 and 1,100 px, light and dark: no sideways overflow, readable contrast, a visible focus ring",
  needsRealdata(),
  async () => {
    const screen = await privateDisplay();
    try {
      await withApp(
        async (app) => {
          await runWithProgress(app, "scan_projects");
          await runWithProgress(app, "index_sessions");
          const portfolio = (await app.invoke("get_portfolio")).ok;
          assert.equal(portfolio.projects.length, 4);
          seedSessions((await app.invoke("get_boot_status")).ok.cachePath, portfolio.projects.map((p) => p.id));
          // A second run rebuilds the days of the heatmap over the seeded sessions too.
          await runWithProgress(app, "index_sessions");
          // The project views show the project with the longest STATE.md excerpt, one that scrolls in its panel.
          const excerpts = await Promise.all(portfolio.projects.map(async (p) => {
            const panel = (await app.invoke("get_project_phase_panel", { projectId: p.id })).ok;
            return { project: p, lines: (panel?.stateExcerpt ?? "").split("\n").length };
          }));
          const { project } = excerpts.sort((a, b) => b.lines - a.lines)[0];

          mkdirSync(shotsDir, { recursive: true });
          const problems = [];
          for (const view of VIEWS) {
            if (view.path) await app.navigate(`${ORIGIN}${view.path}`, 60000);
            else if (view.tab === "Overview") await app.navigate(`${ORIGIN}/project/${encodeURIComponent(project.id)}`, 60000);
            await app.waitFor(() => !!document.querySelector("[aria-label='Theme mode'] button"), { timeoutMs: 30000 });
            if (view.tab) {
              await app.waitFor(`return !!document.querySelector("[role='tab']");`, { timeoutMs: 30000 });
              await openTab(app, view.tab);
            }
            for (const theme of THEMES) {
              await app.execute((label) => document.querySelector(`[aria-label='Theme mode'] button[title='${label}']`).click(), theme);
              for (const [width, height] of SIZES) {
                const label = `${view.name} ${theme.toLowerCase()} ${width}x${height}`;
                await app.webdriver("POST", "/window/rect", { width, height });
                await app.waitFor(`return window.innerWidth === ${width};`);
                await app.waitFor(settled(view.ready), { timeoutMs: 60000, intervalMs: 200 });
                await app.executeAsync(scrollThrough);
                await app.waitFor(stillness);
                await app.screenshot(path.join(shotsDir, `screens-${label.replaceAll(" ", "-")}.png`));

                const wide = await app.execute(overflow);
                if (wide.scrollWidth > wide.innerWidth) problems.push(`${label}: the page is ${wide.scrollWidth} px wide`);

                if (!(await app.execute(() => !!window.axe))) await app.execute(`${axeSource}\nreturn true;`);
                const axe = await app.executeAsync(contrast);
                assert.equal(axe.error, undefined, `${label}: axe: ${axe.error}`);
                for (const line of axe.violations) problems.push(`${label}: ${line}`);

                await app.waitFor(() => document.hasFocus());
                for (const line of await themeSwitchRings(app)) problems.push(`${label}: ${line}`);
                if (!(await app.execute(() => !!window.__screens))) await app.execute(installPageChecks);
                for (const line of await app.execute(() => window.__screens.svgText())) problems.push(`${label}: ${line}`);
                const controls = await app.execute(() => window.__screens.startFocusLog());
                await tabThrough(app, controls + 4);
                const focus = await app.execute(() => window.__screens.focusProblems());
                if (focus.reached < Math.min(controls, 10)) problems.push(`${label}: Tab reached ${focus.reached} of ${controls} controls`);
                for (const line of focus.problems) problems.push(`${label}: ${line}`);
                for (const check of view.checks ?? []) {
                  for (const line of await app.execute(check)) problems.push(`${label}: ${line}`);
                }
              }
            }
          }
          assert.deepEqual(problems, []);
        },
        { setup: layOut, timeoutMs: 120000, env: { DISPLAY: screen.display, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" } },
      );
    } finally {
      await screen.stop();
    }
  },
);
