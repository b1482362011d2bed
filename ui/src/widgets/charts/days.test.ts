// The continuous day axis as tables: ranges with empty days, one day, two years, "All" from the data, days across
// daylight-saving changes in zones that have them, and the texts and spans no axis is filled for.
import { afterEach, describe, expect, it } from "vitest";
import { MAX_AXIS_DAYS, dayAxis, dayNumber, dayText, daysEndingOn, onAxis } from "./days";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

/** Each day of the axis is the day after the one before it. */
function expectConsecutive(axis: readonly string[]) {
  for (let i = 1; i < axis.length; i += 1) {
    const before = new Date(`${axis[i - 1]}T00:00:00Z`);
    before.setUTCDate(before.getUTCDate() + 1);
    expect(axis[i], `after ${axis[i - 1]}`).toBe(before.toISOString().slice(0, 10));
  }
}

describe("dayAxis", () => {
  it.each<[string, string[], { first?: string; last?: string }, string, string, number]>([
    ["a week with three empty days", ["2026-04-10", "2026-04-12", "2026-04-15", "2026-04-16"],
      { first: "2026-04-10", last: "2026-04-16" }, "2026-04-10", "2026-04-16", 7],
    ["a week whose first and last days are empty", ["2026-04-12"], { first: "2026-04-10", last: "2026-04-16" },
      "2026-04-10", "2026-04-16", 7],
    ["one day", ["2026-04-10"], { first: "2026-04-10", last: "2026-04-10" }, "2026-04-10", "2026-04-10", 1],
    ["one day of All", ["2026-04-10"], {}, "2026-04-10", "2026-04-10", 1],
    ["two years of All from the data's first and last day", ["2024-05-01", "2025-01-01", "2026-04-30"], {},
      "2024-05-01", "2026-04-30", 730],
    ["a leap day inside", ["2024-02-28", "2024-03-01"], {}, "2024-02-28", "2024-03-01", 3],
    ["a range open at its start (a custom end only)", ["2026-04-12"], { last: "2026-04-14" }, "2026-04-12",
      "2026-04-14", 3],
    ["data past the range still gets its days", ["2026-04-08", "2026-04-18"], { first: "2026-04-10", last: "2026-04-16" },
      "2026-04-08", "2026-04-18", 11],
    ["unordered data", ["2026-04-16", "2026-04-10", "2026-04-13"], {}, "2026-04-10", "2026-04-16", 7],
    ["a range of a century shrinks to the data's days", ["2026-04-10", "2026-04-12"],
      { first: "1926-01-01", last: "2026-04-30" }, "2026-04-10", "2026-04-12", 3],
  ])("%s", (_name, data, range, first, last, length) => {
    const axis = dayAxis(data, range)!;
    expect(axis).toHaveLength(length);
    expect(axis[0]).toBe(first);
    expect(axis.at(-1)).toBe(last);
    expectConsecutive(axis);
    for (const day of data) expect(axis).toContain(day);
  });

  // Local days around the changes of 2026: America/Los_Angeles on 8 March and 1 November, Europe/Berlin on 29 March
  // and 25 October, Australia/Sydney on 5 April and 4 October; and a whole year across both changes.
  it.each<[string, string, string, number]>([
    ["America/Los_Angeles", "2026-03-07", "2026-03-09", 3],
    ["America/Los_Angeles", "2026-10-31", "2026-11-02", 3],
    ["Europe/Berlin", "2026-03-28", "2026-03-30", 3],
    ["Europe/Berlin", "2026-10-24", "2026-10-26", 3],
    ["Australia/Sydney", "2026-04-04", "2026-04-06", 3],
    ["Australia/Sydney", "2026-10-03", "2026-10-05", 3],
    ["Europe/Berlin", "2026-01-01", "2026-12-31", 365],
  ])("in %s every day from %s to %s comes once", (tz, first, last, length) => {
    process.env.TZ = tz;
    const axis = dayAxis([first, last], { first, last })!;
    expect(axis).toHaveLength(length);
    expect(new Set(axis).size).toBe(length);
    expectConsecutive(axis);
    expect(axis.at(-1)).toBe(last);
  });

  it.each<[string, string[], { first?: string; last?: string }, string[] | undefined]>([
    ["no data and an open range", [], {}, []],
    ["no data and a custom start only", [], { first: "2026-04-10" }, []],
    ["no data and a whole range: its days", [], { first: "2026-04-10", last: "2026-04-11" }, ["2026-04-10", "2026-04-11"]],
    ["a day that is no calendar day", ["2026-04-10", "2026-02-30"], {}, undefined],
    ["a text that is no day", ["2026-04-10", "April"], {}, undefined],
    ["a start far off the calendar", ["1970-01-01", "2026-04-10"], {}, undefined],
    // An older cache may hold a start beyond the calendar, whose day the backend cannot write.
    ["a day that is no text", ["2026-04-10", null as unknown as string], {}, undefined],
  ])("%s", (_name, data, range, expected) => {
    expect(dayAxis(data, range)).toEqual(expected);
  });

  it("fills at most its bound", () => {
    const first = "2016-01-01";
    const last = dayText(dayNumber(first)! + MAX_AXIS_DAYS - 1);
    expect(dayAxis([first, last])).toHaveLength(MAX_AXIS_DAYS);
    expect(dayAxis([first, dayText(dayNumber(last)! + 1)])).toBeUndefined();
  });
});

describe("day texts and ranges", () => {
  it.each([
    ["2026-04-10", true],
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2026-13-01", false],
    ["2026-4-10", false],
    ["", false],
  ])("%j is a day: %s", (text, valid) => {
    const n = dayNumber(text);
    expect(n !== undefined).toBe(valid);
    if (n !== undefined) expect(dayText(n)).toBe(text);
  });

  it("day numbers count the days of the calendar from year 0 to 9999, as the UTC calendar does", () => {
    const first = dayNumber("0000-01-01")!;
    const last = dayNumber("9999-12-31")!;
    const yearZero = new Date(0);
    yearZero.setUTCFullYear(0, 0, 1);
    expect(first).toBe(yearZero.getTime() / 86_400_000);
    expect(dayNumber("1970-01-01")).toBe(0);
    for (let n = first; n <= last; n += 7) {
      const utc = new Date(n * 86_400_000);
      const text = `${String(utc.getUTCFullYear()).padStart(4, "0")}-${utc.toISOString().slice(5, 10)}`;
      if (dayText(n) !== text || dayNumber(text) !== n) expect([n, dayText(n), dayNumber(text)]).toEqual([n, text, n]);
    }
    expect(dayText(last)).toBe("9999-12-31");
  });

  it.each<[string, number, { first?: string; last?: string }]>([
    ["2026-03-09", 7, { first: "2026-03-03", last: "2026-03-09" }],
    ["2026-03-01", 30, { first: "2026-01-31", last: "2026-03-01" }],
    ["2026-03-09", 1, { first: "2026-03-09", last: "2026-03-09" }],
    ["not a day", 7, {}],
  ])("%s back %i days", (last, count, expected) => {
    expect(daysEndingOn(last, count)).toEqual(expected);
  });

  it("onAxis lays each row on its day and leaves the others empty", () => {
    const rows = [{ date: "2026-04-12", n: 2 }, { date: "2026-04-10", n: 1 }];
    const laid = onAxis(["2026-04-10", "2026-04-11", "2026-04-12"], rows, (r) => r.date);
    expect(laid.map((r) => r?.n)).toEqual([1, undefined, 2]);
  });
});
