// User Timing of the settings form for its benchmark (bench/settings_view_bench.mjs): from the later arrival of the
// settings and the portfolio to the form showing the stored values and the tray's project list in the document
// ("vesk:settings-tray-list-commit") and to the next painted frame ("vesk:settings-tray-list"). Timed once per mount,
// and only when both answers arrived while the form was mounted (data from the cache is not a load).
import { useEffect, useLayoutEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { measureSince } from "../../lib/timing";
import { queryKeys } from "../../lib/query-keys";

const TIMED = new Set<unknown>([queryKeys.settings()[0], queryKeys.portfolio()[0]]);

/** `shown`: the form has taken the stored values and the portfolio's projects are listed. */
export function useTrayListTiming(shown: boolean) {
  const queryClient = useQueryClient();
  const arrivals = useRef(new Map<unknown, number>());
  const timed = useRef(false);
  const frame = useRef<number | undefined>(undefined);

  useEffect(
    () =>
      queryClient.getQueryCache().subscribe((event) => {
        if (event.type !== "updated" || event.action.type !== "success") return;
        const head = event.query.queryKey[0];
        if (TIMED.has(head) && !arrivals.current.has(head)) arrivals.current.set(head, performance.now());
      }),
    [queryClient],
  );

  useLayoutEffect(() => {
    if (!shown || timed.current) return;
    timed.current = true;
    if (arrivals.current.size < TIMED.size || typeof requestAnimationFrame !== "function") return;
    const since = Math.max(...arrivals.current.values());
    measureSince("vesk:settings-tray-list-commit", since);
    frame.current = requestAnimationFrame(() =>
      setTimeout(() => measureSince("vesk:settings-tray-list", since), 0),
    );
  }, [shown]);

  useEffect(
    () => () => {
      if (frame.current !== undefined) cancelAnimationFrame(frame.current);
    },
    [],
  );
}
