// Holds one object while its keys stay the same, where a memo would have to list dependencies it deliberately
// leaves out: the sessions view hands its controls the filter state as it was when anything but the page last
// changed, so paging does not redraw them.
import { useRef } from "react";

/**
 * `value` as it was when any of `keys` last changed (each compared with Object.is): later values under the same keys
 * are not handed on, so what receives the result keeps the same object.
 */
export function useHeldWhileSame<T>(value: T, keys: readonly unknown[]): T {
  const held = useRef<{ keys: readonly unknown[]; value: T } | undefined>(undefined);
  const last = held.current;
  if (!last || last.keys.length !== keys.length || last.keys.some((key, i) => !Object.is(key, keys[i]))) {
    held.current = { keys, value };
    return value;
  }
  return last.value;
}
