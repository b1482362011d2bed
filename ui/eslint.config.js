// The front end's linter: React's rules of hooks, and the folders' import boundaries. Imports point one way,
// app → features → widgets → components → lib; a feature (one view) never imports another feature, so what two
// views share lives in a widget, a component or lib. The boundaries follow resolved paths, so a relative import that
// climbs into a neighbour is caught however it is spelled. Run with `npm run lint` (no warnings allowed).
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Paths as strings: under vitest's jsdom (the lint-rule tests) `URL` is jsdom's, which Node 18's fs refuses.
const here = path.dirname(fileURLToPath(import.meta.url));
const features = readdirSync(path.join(here, "src", "features"), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const zone = (target, from, message, except) => ({ target, from, message, ...(except ? { except } : {}) });

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaFeatures: { jsx: true }, sourceType: "module" },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".json", ".css"] })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-restricted-paths": [
        "error",
        {
          basePath: import.meta.dirname,
          zones: [
            ...features.map((feature) =>
              zone(
                `./src/features/${feature}`,
                "./src/features",
                "A feature does not import another feature: move what both use to a widget, a component or lib.",
                [`./${feature}`],
              ),
            ),
            zone(
              ["./src/widgets", "./src/components", "./src/lib", "./src/types"],
              ["./src/app", "./src/features"],
              "Widgets, components and lib serve the views: they import no view and not the app.",
            ),
            zone(
              ["./src/components", "./src/lib", "./src/types"],
              "./src/widgets",
              "Components and lib sit below the widgets: they import none.",
            ),
            zone(["./src/lib", "./src/types"], "./src/components", "lib sits below the components: it imports none."),
          ],
        },
      ],
    },
  },
);
