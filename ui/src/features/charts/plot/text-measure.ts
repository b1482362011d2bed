// Widths of the charts' 12 px tick labels. In the web view a canvas measures them in the page's own font; where
// there is no canvas (the test DOM) an upper estimate stands in, so label thinning errs towards fewer labels.
import { estimateTextWidth } from "./plot-layout";

export const TICK_FONT = '12px -apple-system, BlinkMacSystemFont, "Segoe UI", Inter, sans-serif';

let context: CanvasRenderingContext2D | null | undefined;

function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  context = null;
  const testDom = typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent);
  if (!testDom && typeof document !== "undefined") {
    try {
      context = document.createElement("canvas").getContext("2d");
      if (context) context.font = TICK_FONT;
    } catch {
      context = null;
    }
  }
  return context;
}

/** The drawn width of a tick label in px (rounded up), or its estimate where nothing can measure. */
export function measureTickText(text: string): number {
  const ctx = canvasContext();
  if (!ctx) return estimateTextWidth(text);
  return Math.ceil(ctx.measureText(text).width) + 1;
}
