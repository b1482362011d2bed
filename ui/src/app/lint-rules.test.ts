// The linter's own rules, run on small sources placed in the tree: a view that imports another view, a widget,
// component or lib that imports a view or reaches up a layer, and hooks called conditionally or with missing
// dependencies are errors; the imports the layers allow are not.
import { ESLint } from "eslint";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

const uiRoot = `${resolve(import.meta.dirname, "../..")}/`;
const eslint = new ESLint({ cwd: uiRoot });

async function ruleIds(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${uiRoot}${file}` });
  return (result?.messages ?? []).map((message) => message.ruleId ?? message.message);
}

const BOUNDARY = "import-x/no-restricted-paths";

describe("import boundaries", () => {
  it.each([
    ["src/features/project/probe.ts", 'import "../settings/components/settings-page";', [BOUNDARY]],
    ["src/features/project/components/probe.ts", 'import "../../sessions/lib/filter-state";', [BOUNDARY]],
    ["src/features/portfolio/probe.ts", 'import "../../features/settings/api/rebuild-cache";', [BOUNDARY]],
    ["src/widgets/charts/probe.ts", 'import "../../features/sessions/components/sessions-page";', [BOUNDARY]],
    ["src/widgets/updates/probe.ts", 'import "../../app/app";', [BOUNDARY]],
    ["src/components/ui/probe.ts", 'import "../../widgets/heatmap/heatmap-layout";', [BOUNDARY]],
    ["src/lib/probe.ts", 'import "../features/portfolio/api/scan-projects";', [BOUNDARY]],
    ["src/lib/api/probe.ts", 'import "../../widgets/updates/api/restart-app";', [BOUNDARY]],
    ["src/lib/probe.ts", 'import "../components/ui/button";', [BOUNDARY]],
    ["src/features/project/probe.ts", 'import "./components/project-detail-page";', []],
    ["src/features/project/probe.ts", 'import "../../widgets/charts/series"; import "../../lib/api/get-settings";', []],
    ["src/widgets/updates/probe.ts", 'import "../../components/ui/button"; import "../../lib/bridge";', []],
    ["src/app/probe.ts", 'import "../features/sessions/components/sessions-page";', []],
  ])("%s: %s", async (file, code, expected) => {
    expect(await ruleIds(file, code)).toEqual(expected);
  });
});

describe("hooks", () => {
  it.each([
    [
      "a hook called under a condition",
      "export function useProbe(on: boolean) { if (on) { useState(0); } }",
      ["react-hooks/rules-of-hooks"],
    ],
    [
      "a memo that leaves out what it reads",
      "export function useProbe(n: number) { return useMemo(() => n * 2, []); }",
      ["react-hooks/exhaustive-deps"],
    ],
    ["a memo with all it reads", "export function useProbe(n: number) { return useMemo(() => n * 2, [n]); }", []],
  ])("%s", async (_name, body, expected) => {
    const code = `import { useMemo, useState } from "react";\nvoid useState; void useMemo;\n${body}\n`;
    expect(await ruleIds("src/lib/probe.ts", code)).toEqual(expected);
  });
});
