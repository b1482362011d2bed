// Test set-up: DOM matchers, and a clean page for every test (no bridge, empty storage, no theme marks, route "/").
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// The suite shares the machine with builds: give findBy/waitFor room beyond the library's 1 s.
configure({ asyncUtilTimeout: 5000 });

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
