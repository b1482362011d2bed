// The portfolio's four reads, asked by the page entry before the first render when the window opens at "/": the
// view's own first fetch of each then takes the early answer (lib/bridge `preload`). Same commands and arguments
// as the fetchers beside this file.
import { preload } from "../../../lib/bridge";
import { HEATMAP_DAYS } from "../../../lib/query-keys";

export function preloadPortfolioReads(): void {
  preload("get_boot_status");
  preload("get_settings");
  preload("get_portfolio");
  preload("get_portfolio_heatmap", { days: HEATMAP_DAYS });
}
