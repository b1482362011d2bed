// User Timing marks the project view leaves for its benchmark (bench/project_view_bench.mjs): one as each of its
// queries' answers arrives. Only the latest mark of each name is kept (lib/paint-mark), so the page holds a handful
// of entries however long it runs.
import { markLatest } from "../../../lib/paint-mark";

/** Passes a query's answer through, marking `name` (with `detail`) as it arrives. */
export const markData =
  (name: string, detail: Record<string, unknown> = {}) =>
  <T>(value: T): T => {
    markLatest(name, detail);
    return value;
  };
