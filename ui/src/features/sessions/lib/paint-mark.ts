// User Timing marks for the benchmark: a mark named `name` once the frame that shows `token` has been painted
// (the task after the next animation frame). Nothing is marked while `token` is undefined.
import { useEffect } from "react";

export function usePaintMark(name: string, token: unknown) {
  useEffect(() => {
    if (token === undefined || typeof performance === "undefined" || typeof requestAnimationFrame !== "function") {
      return undefined;
    }
    let timeout: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timeout = setTimeout(() => performance.mark(name), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timeout);
    };
  }, [name, token]);
}
