// The colour theme. The mode ("system", "light", "dark") is kept in local storage under "vesk-dashboard-theme";
// "system" follows the operating system's preference live. The resolved theme is written to the document element
// twice: the attribute data-color-scheme drives the page's own `--app-` palette, the class "dark" the primitives'.
import { useCallback, useEffect, useLayoutEffect, useState } from "react";

export type ThemeMode = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "vesk-dashboard-theme";
export const THEME_MODES: readonly ThemeMode[] = ["system", "light", "dark"];
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function isThemeMode(value: unknown): value is ThemeMode {
  return typeof value === "string" && (THEME_MODES as readonly string[]).includes(value);
}

/** The stored mode; a missing or unknown value, or storage that throws, reads as "system". */
export function readStoredThemeMode(): ThemeMode {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return isThemeMode(stored) ? stored : "system";
  } catch {
    return "system";
  }
}

/** Stores the mode; a failing write is dropped. */
export function writeStoredThemeMode(mode: ThemeMode): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, mode);
  } catch {
    // Storage can be unavailable; the theme still applies for this page's life.
  }
}

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

/** "dark" while the operating system prefers dark; "light" otherwise and without media-query support. */
export function systemTheme(): ResolvedTheme {
  return darkQuery()?.matches ? "dark" : "light";
}

export function resolveTheme(mode: ThemeMode, system: ResolvedTheme): ResolvedTheme {
  return mode === "system" ? system : mode;
}

export function applyResolvedTheme(theme: ResolvedTheme): void {
  const root = document.documentElement;
  root.setAttribute("data-color-scheme", theme);
  root.classList.toggle("dark", theme === "dark");
}

export interface ThemeState {
  themeMode: ThemeMode;
  resolvedTheme: ResolvedTheme;
  setThemeMode: (mode: ThemeMode) => void;
}

export function useTheme(): ThemeState {
  const [themeMode, setMode] = useState<ThemeMode>(readStoredThemeMode);
  const [system, setSystem] = useState<ResolvedTheme>(systemTheme);

  useEffect(() => {
    const query = darkQuery();
    if (!query) return undefined;
    const onChange = () => setSystem(query.matches ? "dark" : "light");
    onChange();
    if (typeof query.addEventListener === "function") {
      query.addEventListener("change", onChange);
      return () => query.removeEventListener("change", onChange);
    }
    // Older engines only know the listener form of MediaQueryList.
    query.addListener(onChange);
    return () => query.removeListener(onChange);
  }, []);

  const resolvedTheme = resolveTheme(themeMode, system);
  useLayoutEffect(() => applyResolvedTheme(resolvedTheme), [resolvedTheme]);

  const setThemeMode = useCallback((mode: ThemeMode) => {
    writeStoredThemeMode(mode);
    setMode(mode);
  }, []);

  return { themeMode, resolvedTheme, setThemeMode };
}
