// User Timing marks that the views leave for the view benchmarks in bench/: a query's request and answer, and the
// frame that showed its data. Only the latest mark of each name is kept, so a long-running page holds a handful of
// entries, never a growing list; a mark's detail counts how many times it was set.
import { useEffect, useLayoutEffect } from "react";

const counts = new Map<string, number>();

/** Replaces the mark `name` with a new one now, carrying `detail` and the running count. */
export function markLatest(name: string, detail: Record<string, unknown> = {}) {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  const count = (counts.get(name) ?? 0) + 1;
  counts.set(name, count);
  performance.clearMarks(name);
  performance.mark(name, { detail: { ...detail, count } });
}

/**
 * Sets the mark `name` once the frame that shows `token` has been painted (the task after the next frame), and
 * `name`-commit as soon as React has put it into the document (before layout and paint).
 */
export function usePaintMark(name: string, token: unknown) {
  useLayoutEffect(() => {
    if (token !== undefined) markLatest(`${name}-commit`);
  }, [name, token]);
  useEffect(() => {
    if (token === undefined || typeof requestAnimationFrame !== "function") return undefined;
    let timeout: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timeout = setTimeout(() => markLatest(name), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timeout);
    };
  }, [name, token]);
}
