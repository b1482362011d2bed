import { describe, expect, it, vi } from "vitest";
import { errorMessage, isAppError } from "./errors";
import { dateOf, formatCompact, formatCount, formatMoment, localDay, readableLocale } from "./format";
import { progressField } from "./progress";

describe("number and day texts", () => {
  it("group numbers by the locale and leave other values unchanged", () => {
    expect(formatCount(12345)).toBe(new Intl.NumberFormat().format(12345));
    expect(formatCount("n/a")).toBe("n/a");
    expect(formatCompact(1_250_000)).toBe(
      new Intl.NumberFormat(undefined, { notation: "compact", maximumFractionDigits: 1 }).format(1_250_000),
    );
  });

  // A web view started under LANG=C(.UTF-8) resolves its locale to the POSIX variant, whose numbers carry no digit
  // grouping; the page reads it as its base locale. Other locales, and their extensions, pass unchanged.
  it.each([
    ["en-US-u-va-posix", "en-US", "7,204,025"],
    ["en-US-u-nu-latn-va-posix", "en-US-u-nu-latn", "7,204,025"],
    ["en-US-u-va-posix-x-private", "en-US-x-private", "7,204,025"],
    ["en-US", "en-US", "7,204,025"],
    ["de-DE", "de-DE", "7.204.025"],
    ["en-IN", "en-IN", "72,04,025"],
  ])("reads the locale %s as %s, which writes 7204025 as %s", (resolved, readable, grouped) => {
    expect(readableLocale(resolved)).toBe(readable);
    expect(new Intl.NumberFormat(readableLocale(resolved)).format(7_204_025)).toBe(grouped);
    expect(new Intl.NumberFormat(resolved).format(7_204_025)).toBe(resolved.includes("posix") ? "7204025" : grouped);
  });

  it("write local calendar days year-month-day", () => {
    expect(localDay(new Date(2024, 0, 5, 23, 59))).toBe("2024-01-05");
    expect(localDay(new Date(2023, 11, 31, 0, 0).getTime())).toBe("2023-12-31");
    expect(localDay(9e15)).toBe("Unknown");
  });
});

// A stored time may lie beyond what a Date holds (±8.64e15 ms): `new Date(9e15)` is an invalid date, and writing one
// throws "RangeError: Invalid time value". Such a moment, like anything that is no moment, reads "Unknown".
describe("moments the page writes", () => {
  const iso = (date: Date) => date.toISOString();
  it.each<[string, unknown, string]>([
    ["a time of 2025", 1_756_860_439_293, "2025-09-03T00:47:19.293Z"],
    ["the Unix epoch", 0, "1970-01-01T00:00:00.000Z"],
    ["the last moment a date holds", 8.64e15, "+275760-09-13T00:00:00.000Z"],
    ["the first moment a date holds", -8.64e15, "-271821-04-20T00:00:00.000Z"],
    ["a millisecond beyond", 8.64e15 + 1, "Unknown"],
    ["9e15", 9e15, "Unknown"],
    ["-9e15", -9e15, "Unknown"],
    ["the largest number", Number.MAX_VALUE, "Unknown"],
    ["infinity", Number.POSITIVE_INFINITY, "Unknown"],
    ["NaN", Number.NaN, "Unknown"],
    ["null", null, "Unknown"],
    ["nothing", undefined, "Unknown"],
    ["a text", "2025-09-03", "Unknown"],
    ["a valid Date", new Date(Date.UTC(2024, 1, 29)), "2024-02-29T00:00:00.000Z"],
    ["an invalid Date", new Date(Number.NaN), "Unknown"],
  ])("%s reads %s", (_name, moment, text) => {
    expect(formatMoment(moment, iso)).toBe(text);
    expect(dateOf(moment) === undefined).toBe(text === "Unknown");
  });

  it("never calls the writer for a moment no date holds", () => {
    const write = vi.fn((date: Date) => iso(date));
    expect(formatMoment(9e15, write)).toBe("Unknown");
    expect(write).not.toHaveBeenCalled();
  });
});

describe("rejections", () => {
  it("show the message when it is a non-empty text, else the view's own text", () => {
    const cases: Array<[unknown, string]> = [
      [{ kind: "store", message: "project not found" }, "project not found"],
      [{ kind: "store", message: "" }, "fallback"],
      [new Error("boom"), "boom"],
      ["Command x not allowed by ACL", "fallback"],
      [null, "fallback"],
      [{ message: 3 }, "fallback"],
    ];
    for (const [error, text] of cases) expect(errorMessage(error, "fallback")).toBe(text);
  });

  it("recognise the four AppError kinds", () => {
    expect(isAppError({ kind: "invalidScanRoot", message: "too broad", path: "/", reason: "too broad" })).toBe(true);
    expect(isAppError({ kind: "network", message: "x" })).toBe(false);
    expect(isAppError("store")).toBe(false);
  });
});

describe("progress data", () => {
  it("reads snake_case keys and accepts the camelCase spelling", () => {
    expect(progressField({ root_count: 2 }, "root_count")).toBe(2);
    expect(progressField({ rootCount: 3 }, "root_count")).toBe(3);
    expect(progressField({ discovered_count: 0, discoveredCount: 9 }, "discovered_count")).toBe(0);
    expect(progressField(null, "root_count")).toBeUndefined();
  });
});
