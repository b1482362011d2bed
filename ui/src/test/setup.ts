// Test set-up: DOM matchers, and a clean page for every test (no bridge, empty storage, no theme marks, route "/").
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

beforeEach(() => {
  window.history.replaceState(null, "", "/");
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.vesk;
  window.localStorage.clear();
  document.documentElement.removeAttribute("data-color-scheme");
  document.documentElement.classList.remove("dark");
});
