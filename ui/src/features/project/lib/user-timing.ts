// User Timing marks the project view leaves for its benchmark (bench/project_view_bench.mjs): one as each of its
// queries' answers arrives. The sessions view's helper keeps only the latest mark of each name, so the page holds
// a handful of entries however long it runs.
import { markLatest } from "../../sessions/lib/user-timing";

/** Passes a query's answer through, marking `name` (with `detail`) as it arrives. */
export const markData =
  (name: string, detail: Record<string, unknown> = {}) =>
  <T>(value: T): T => {
    markLatest(name, detail);
    return value;
  };
