// The navigation bar: the brand, the three view links (Portfolio is active only on exactly "/") and the theme
// switch at the right end.
import { ChartColumn, FolderKanban, Settings, type LucideIcon } from "lucide-react";
import { NavLink } from "react-router";
import { routes } from "../lib/routes";
import { ThemeToggle, type ThemeToggleProps } from "./theme-toggle";

const LINKS: ReadonlyArray<{ to: string; label: string; Icon: LucideIcon; end: boolean }> = [
  { to: routes.portfolio, label: "Portfolio", Icon: FolderKanban, end: true },
  { to: routes.sessions, label: "Sessions", Icon: ChartColumn, end: false },
  { to: routes.settings, label: "Settings", Icon: Settings, end: false },
];

export function AppNav(props: ThemeToggleProps) {
  return (
    <nav className="app-nav" aria-label="Main">
      <div className="app-brand" role="img" aria-label="Vesk Dashboard">
        <span className="app-brand-mark" aria-hidden="true" />
        <span className="app-brand-text" aria-hidden="true">
          Vesk
        </span>
      </div>
      <div className="app-nav-links">
        {LINKS.map(({ to, label, Icon, end }) => (
          <NavLink key={to} to={to} end={end} className={({ isActive }) => (isActive ? "nav-link active" : "nav-link")}>
            <Icon size={15} strokeWidth={2.2} aria-hidden="true" />
            <span>{label}</span>
          </NavLink>
        ))}
      </div>
      <ThemeToggle {...props} />
    </nav>
  );
}
