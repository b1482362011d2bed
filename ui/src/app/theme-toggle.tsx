// The three-way theme switch in the navigation bar: System, Light, Dark. The pressed button is the current mode.
import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import type { ThemeMode } from "../lib/theme";

const OPTIONS: ReadonlyArray<{ mode: ThemeMode; label: string; Icon: LucideIcon }> = [
  { mode: "system", label: "System", Icon: Monitor },
  { mode: "light", label: "Light", Icon: Sun },
  { mode: "dark", label: "Dark", Icon: Moon },
];

export interface ThemeToggleProps {
  themeMode: ThemeMode;
  onThemeModeChange: (mode: ThemeMode) => void;
}

export function ThemeToggle({ themeMode, onThemeModeChange }: ThemeToggleProps) {
  return (
    <div className="theme-toggle" role="group" aria-label="Theme mode">
      {OPTIONS.map(({ mode, label, Icon }) => {
        const active = mode === themeMode;
        return (
          <button
            key={mode}
            type="button"
            className={active ? "theme-toggle-button theme-toggle-active" : "theme-toggle-button"}
            title={label}
            aria-pressed={active}
            onClick={() => onThemeModeChange(mode)}
          >
            <Icon size={15} strokeWidth={2.2} aria-hidden="true" />
            <span>{label}</span>
          </button>
        );
      })}
    </div>
  );
}
