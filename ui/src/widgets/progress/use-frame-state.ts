// State that a stream of messages folds into without a render per message: each fold updates a ref and asks for
// one draw on the next animation frame, so an index run's thousands of messages cost one render per frame.
// `set` draws at once (a run's start, its summary, its failure), dropping any frame still waiting.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

type Update<S> = (state: S) => S;

const requestFrame = (callback: () => void): number =>
  typeof requestAnimationFrame === "function"
    ? requestAnimationFrame(callback)
    : (setTimeout(callback, 16) as unknown as number);

const cancelFrame = (id: number) => {
  if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(id);
  else clearTimeout(id);
};

export interface FrameState<S> {
  state: S;
  /** Folds a message into the state; the view redraws at most once per animation frame. */
  fold: (update: Update<S>) => void;
  /** Replaces the state and redraws now. */
  set: (update: Update<S>) => void;
}

/** `onDraw` receives the milliseconds each frame's draw took (the page's timing marks use it). */
export function useFrameState<S>(initial: S, onDraw?: (ms: number) => void): FrameState<S> {
  const [state, setState] = useState(initial);
  const current = useRef(initial);
  const frame = useRef<number | null>(null);
  const mounted = useRef(false);
  const drawTimer = useRef(onDraw);
  drawTimer.current = onDraw;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (frame.current !== null) cancelFrame(frame.current);
      frame.current = null;
    };
  }, []);

  const fold = useCallback((update: Update<S>) => {
    current.current = update(current.current);
    if (frame.current !== null || !mounted.current) return;
    frame.current = requestFrame(() => {
      frame.current = null;
      if (!mounted.current) return;
      const started = performance.now();
      flushSync(() => setState(current.current));
      drawTimer.current?.(performance.now() - started);
    });
  }, []);

  const set = useCallback((update: Update<S>) => {
    current.current = update(current.current);
    if (frame.current !== null) {
      cancelFrame(frame.current);
      frame.current = null;
    }
    setState(current.current);
  }, []);

  return { state, fold, set };
}
