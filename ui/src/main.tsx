// Page entry: applies the stored theme before the first paint, asks the portfolio's reads at once when the window
// opens on it (its view takes those answers when it mounts), then renders the app into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/app";
import { preloadPortfolioReads } from "./features/portfolio/api/preload-portfolio";
import { createQueryClient } from "./lib/query-client";
import { applyResolvedTheme, readStoredThemeMode, resolveTheme, systemTheme } from "./lib/theme";
import "./styles/index.css";

applyResolvedTheme(resolveTheme(readStoredThemeMode(), systemTheme()));
if (window.location.pathname === "/") preloadPortfolioReads();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App queryClient={createQueryClient()} />
    </StrictMode>,
  );
}
