// Test set-up: DOM matchers, and a clean page for every test (no bridge, empty storage, no theme marks, route "/").
// jsdom lacks a few layout APIs that the plots (ResizeObserver) and Radix Select (pointer capture, scrollIntoView)
// call; they get inert stand-ins. A plot without a width draws nothing; tests that look at drawn plots give them one
// (test/plot-width.ts).
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// findBy and waitFor give up after 30 s instead of 1 s: on a busy machine a whole-page render can take several
// seconds, and a passing wait returns as soon as its condition holds.
configure({ asyncUtilTimeout: 30_000 });

class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= ResizeObserverStub as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};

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
