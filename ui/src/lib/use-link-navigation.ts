// Plain links that the router follows: one click handler for a whole list of `<a href>` elements, in place of a
// router link component (with its own hooks) per row or card.
import { useCallback, type MouseEvent } from "react";
import { useNavigate } from "react-router";

/**
 * A click handler for plain links: a primary click without modifier keys moves the router to the link's href;
 * any other click is left to the web view. Stable for the life of the router.
 */
export function useLinkNavigation(): (event: MouseEvent<HTMLAnchorElement>) => void {
  const navigate = useNavigate();
  return useCallback(
    (event: MouseEvent<HTMLAnchorElement>) => {
      if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      event.preventDefault();
      navigate(event.currentTarget.getAttribute("href") ?? "/");
    },
    [navigate],
  );
}
