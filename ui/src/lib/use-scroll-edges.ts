// Which sides of a scrolling box hide more of its content, written onto the box's frame as data attributes
// (data-more-before, data-more-after) so the stylesheet can draw an edge shadow there: a table wider than its card,
// an excerpt taller than its panel. The attributes are set on the element directly rather than through React state,
// so scrolling never redraws the box's content (a table of a hundred rows).
import { useEffect, type RefObject } from "react";

export type ScrollAxis = "x" | "y";

/** What a box's scroll position hides, along one axis. */
export interface ScrollMetrics {
  /** scrollLeft or scrollTop. */
  offset: number;
  /** scrollWidth or scrollHeight. */
  content: number;
  /** clientWidth or clientHeight. */
  visible: number;
}

/** Whether content is hidden before (left, top) and after (right, bottom) the visible part; half a pixel is none. */
export function scrollEdges({ offset, content, visible }: ScrollMetrics): { before: boolean; after: boolean } {
  return { before: offset > 0.5, after: offset + visible < content - 0.5 };
}

const metrics = (box: HTMLElement, axis: ScrollAxis): ScrollMetrics =>
  axis === "x"
    ? { offset: box.scrollLeft, content: box.scrollWidth, visible: box.clientWidth }
    : { offset: box.scrollTop, content: box.scrollHeight, visible: box.clientHeight };

/**
 * Keeps data-more-before and data-more-after of `frame` in step with what `box` (a scroll container inside it)
 * hides along `axis`: on scrolling, when the box or its content changes size, and when its content changes.
 */
export function useScrollEdges(
  box: RefObject<HTMLElement | null>,
  frame: RefObject<HTMLElement | null>,
  axis: ScrollAxis,
): void {
  useEffect(() => {
    const scroller = box.current;
    const target = frame.current;
    if (!scroller || !target) return undefined;
    const update = () => {
      const { before, after } = scrollEdges(metrics(scroller, axis));
      target.toggleAttribute("data-more-before", before);
      target.toggleAttribute("data-more-after", after);
    };
    update();
    scroller.addEventListener("scroll", update, { passive: true });
    // The box changing size, or its content (new rows, new lines) changing what it holds.
    const resize = new ResizeObserver(update);
    resize.observe(scroller);
    for (const child of Array.from(scroller.children)) resize.observe(child);
    const content = new MutationObserver(update);
    content.observe(scroller, { childList: true, subtree: true, characterData: true });
    return () => {
      scroller.removeEventListener("scroll", update);
      resize.disconnect();
      content.disconnect();
    };
  }, [box, frame, axis]);
}
