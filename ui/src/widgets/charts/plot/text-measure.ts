// Widths of the charts' 12 px tick labels. In the web view a canvas measures them in the page's own font; where
// there is no canvas (the test DOM) an upper estimate stands in, so label thinning errs towards fewer labels.
// Two years of date labels are 731 texts of one shape: a label is measured as its shape with every digit set to the
// font's widest digit, so a handful of measurements (cached per shape) bound every label's width from above.
import { estimateTextWidth } from "./plot-layout";

export const TICK_FONT = '12px -apple-system, BlinkMacSystemFont, "Segoe UI", Inter, sans-serif';
/** More distinct shapes than the charts ever show; past it the cache starts again. */
const MAX_SHAPES = 512;

let context: CanvasRenderingContext2D | null | undefined;
let widestDigit = "0";
const shapeWidths = new Map<string, number>();

function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  context = null;
  const testDom = typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent);
  if (!testDom && typeof document !== "undefined") {
    try {
      context = document.createElement("canvas").getContext("2d");
      if (context) {
        context.font = TICK_FONT;
        const ctx = context;
        widestDigit = [..."0123456789"].reduce((widest, d) =>
          ctx.measureText(d).width > ctx.measureText(widest).width ? d : widest,
        );
      }
    } catch {
      context = null;
    }
  }
  return context;
}

/** The drawn width of a tick label in px (rounded up, never below the text's own width), or its estimate. */
export function measureTickText(text: string): number {
  const ctx = canvasContext();
  if (!ctx) return estimateTextWidth(text);
  const shape = text.replace(/[0-9]/g, widestDigit);
  let width = shapeWidths.get(shape);
  if (width === undefined) {
    if (shapeWidths.size >= MAX_SHAPES) shapeWidths.clear();
    width = Math.ceil(ctx.measureText(shape).width) + 1;
    shapeWidths.set(shape, width);
  }
  return width;
}
