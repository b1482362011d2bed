// The frame of every view: a centred column with the navigation bar and, below it, the current route's view.
// There is no boot or global error screen; each view draws its own loading and error states, and a view that
// throws while drawing shows its route's error panel (route-error-boundary).
import { AppNav } from "./app-nav";
import { AppRoutes } from "./app-routes";
import type { ThemeToggleProps } from "./theme-toggle";

export function AppShell(props: ThemeToggleProps) {
  return (
    <main className="app-shell">
      <div className="app-column">
        <AppNav {...props} />
        <div className="app-view">
          <AppRoutes />
        </div>
      </div>
    </main>
  );
}
