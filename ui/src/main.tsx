// Page entry: applies the stored theme before the first paint, then renders the app into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/app";
import { createQueryClient } from "./lib/query-client";
import { applyResolvedTheme, readStoredThemeMode, resolveTheme, systemTheme } from "./lib/theme";
import "./styles/index.css";

applyResolvedTheme(resolveTheme(readStoredThemeMode(), systemTheme()));

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App queryClient={createQueryClient()} />
    </StrictMode>,
  );
}
