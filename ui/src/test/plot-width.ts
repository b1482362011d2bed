// Gives every plot the width it would have in the window: a ResizeObserver stand-in that reports `width` when an
// element is observed, and `resizePlots` to report a new width to every observed plot (a window resize).
import { act } from "@testing-library/react";
import { vi } from "vitest";

type Callback = (entries: Array<{ contentRect: { width: number } }>) => void;

export function stubPlotWidth(initial: number) {
  const observers = new Set<Callback>();
  let width = initial;
  class WidthObserver {
    constructor(private readonly callback: Callback) {}
    observe() {
      observers.add(this.callback);
      this.callback([{ contentRect: { width } }]);
    }
    unobserve() {}
    disconnect() {
      observers.delete(this.callback);
    }
  }
  vi.stubGlobal("ResizeObserver", WidthObserver);
  return {
    setWidth(next: number) {
      width = next;
    },
    resizePlots(next: number) {
      width = next;
      act(() => {
        for (const callback of observers) callback([{ contentRect: { width: next } }]);
      });
    },
  };
}
