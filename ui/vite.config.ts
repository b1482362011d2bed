// Build and test configuration. Assets use root-absolute paths ("/assets/...") because the desktop shell answers
// every client-side route (for example /project/<id>) with index.html, where relative paths would break.
// No inline script is emitted: the page runs under "script-src 'self'".
import { defineConfig } from "vitest/config";

// The front-end tests run in one fixed time zone (with daylight saving), so local-date cases mean the same
// everywhere; the test workers inherit it.
if (process.env.VITEST) process.env.TZ = "America/Los_Angeles";

export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    // WebKitGTK supports module preloads natively; the polyfill would only add bytes.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      // React Server Component markers ("use client") mean nothing in a client-only bundle; keep the log readable.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
      output: {
        manualChunks(id) {
          if (!id.includes("node_modules")) return undefined;
          if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return "react";
          if (/node_modules\/(react-router|@tanstack)\//.test(id)) return "data";
          if (/node_modules\/(radix-ui|@radix-ui|lucide-react)\//.test(id)) return "ui";
          // The charts' scales and curves (d3 pieces) stay in a chunk of their own.
          if (/node_modules\/(d3-[a-z-]+|internmap)\//.test(id)) return "charts";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // West of UTC with daylight saving: a calendar day read as UTC lands one square early here.
    env: { TZ: "America/Los_Angeles" },
    restoreMocks: true,
    // Whole-page tests render the app with the query cache and the router, and the linter's first run loads its
    // plugins: with every core busy one takes 15 s and more, which says nothing about the page. The bound only ends a
    // test that hangs.
    testTimeout: 120_000,
    unstubGlobals: true,
  },
});
