// Navigation requests from the tray. The tray sends {"event":"trayNavigate","data":{"route":...}}; a bare
// {"route":...} is accepted too. Only the dashboard, the settings and one project are tray routes; anything else,
// "/sessions" included, is ignored. The route is pushed onto the history and a pop-state notification makes the
// router render it at once, so this works from outside the router's tree.

const PROJECT_PREFIX = "/project/";

/** The route carried by a "trayNavigate" payload, or null when there is none. */
export function trayRouteFromPayload(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const record = payload as Record<string, unknown>;
  const source = "data" in record ? record.data : record;
  if (!source || typeof source !== "object") return null;
  const route = (source as Record<string, unknown>).route;
  return typeof route === "string" ? route : null;
}

/** Exactly "/", exactly "/settings", or "/project/" followed by one non-empty segment without "/". */
export function isTrayRoute(route: string): boolean {
  if (route === "/" || route === "/settings") return true;
  if (!route.startsWith(PROJECT_PREFIX)) return false;
  const segment = route.slice(PROJECT_PREFIX.length);
  return segment.length > 0 && !segment.includes("/");
}

/** Pushes the route as a new history entry (no state) and lets the router render it. */
export function navigateToRoute(route: string): void {
  window.history.pushState(null, "", route);
  window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
}

/** Handles one "trayNavigate" payload; returns whether it navigated. */
export function handleTrayNavigate(payload: unknown, navigate: (route: string) => void = navigateToRoute): boolean {
  const route = trayRouteFromPayload(payload);
  if (route === null || !isTrayRoute(route)) return false;
  navigate(route);
  return true;
}
