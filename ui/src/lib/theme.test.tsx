import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { renderApp } from "../test/render-app";
import { THEME_STORAGE_KEY } from "./theme";

/** A controllable "(prefers-color-scheme: dark)" query. */
function fakeSystemTheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    set(nextDark: boolean) {
      query.matches = nextDark;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

const root = document.documentElement;
const toggle = () => screen.getByRole("group", { name: "Theme mode" });
const pressed = () =>
  within(toggle())
    .getAllByRole("button")
    .filter((button) => button.getAttribute("aria-pressed") === "true")
    .map((button) => button.textContent);

describe("theme", () => {
  it("starts in System for an unknown stored value and follows the operating system", () => {
    window.localStorage.setItem(THEME_STORAGE_KEY, "sepia");
    const system = fakeSystemTheme(false);
    renderApp("/settings");
    expect(pressed()).toEqual(["System"]);
    expect(root).toHaveAttribute("data-color-scheme", "light");
    expect(root).not.toHaveClass("dark");

    system.set(true);
    expect(root).toHaveAttribute("data-color-scheme", "dark");
    expect(root).toHaveClass("dark");
  });

  it("stores a picked mode, marks it pressed and applies it; System then follows the OS again", async () => {
    const system = fakeSystemTheme(true);
    renderApp("/settings");
    const user = userEvent.setup();

    await user.click(within(toggle()).getByRole("button", { name: "Light" }));
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
    expect(root).toHaveAttribute("data-color-scheme", "light");
    expect(root).not.toHaveClass("dark");
    expect(within(toggle()).getByRole("button", { name: "Light" })).toHaveClass("theme-toggle-active");

    await user.click(within(toggle()).getByRole("button", { name: "Dark" }));
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(root).toHaveAttribute("data-color-scheme", "dark");
    expect(root).toHaveClass("dark");

    await user.click(within(toggle()).getByRole("button", { name: "System" }));
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe("system");
    expect(root).toHaveAttribute("data-color-scheme", "dark");
    system.set(false);
    expect(root).toHaveAttribute("data-color-scheme", "light");
    expect(pressed()).toEqual(["System"]);
  });

  it("keeps the stored mode across a reload of the page", async () => {
    fakeSystemTheme(false);
    const first = renderApp("/");
    await userEvent.setup().click(within(toggle()).getByRole("button", { name: "Dark" }));
    first.unmount();
    root.removeAttribute("data-color-scheme");

    renderApp("/");
    expect(pressed()).toEqual(["Dark"]);
    expect(root).toHaveAttribute("data-color-scheme", "dark");
  });

  it("works without media queries and with storage that throws", async () => {
    vi.stubGlobal("matchMedia", undefined);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    renderApp("/");
    expect(pressed()).toEqual(["System"]);
    expect(root).toHaveAttribute("data-color-scheme", "light");

    await userEvent.setup().click(within(toggle()).getByRole("button", { name: "Dark" }));
    expect(root).toHaveAttribute("data-color-scheme", "dark");
  });
});
