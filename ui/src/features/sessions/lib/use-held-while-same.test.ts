// The held value: the same object while the keys stay, the new value as soon as one key changes.
import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useHeldWhileSame } from "./use-held-while-same";

describe("useHeldWhileSame", () => {
  it("keeps the first value while the keys stay and takes the value of the render whose keys changed", () => {
    const defaults = { range: "30d" };
    const first = { page: 1 };
    const { result, rerender } = renderHook(({ value, keys }) => useHeldWhileSame(value, keys), {
      initialProps: { value: first, keys: ["source=codex", defaults] as unknown[] },
    });
    expect(result.current).toBe(first);

    rerender({ value: { page: 2 }, keys: ["source=codex", defaults] });
    expect(result.current).toBe(first);

    const filtered = { page: 1 };
    rerender({ value: filtered, keys: ["source=claude", defaults] });
    expect(result.current).toBe(filtered);

    const weekDefaults = { range: "7d" };
    const underNewDefaults = { page: 1 };
    rerender({ value: underNewDefaults, keys: ["source=claude", weekDefaults] });
    expect(result.current).toBe(underNewDefaults);

    rerender({ value: { page: 3 }, keys: ["source=claude", weekDefaults] });
    expect(result.current).toBe(underNewDefaults);
  });
});
