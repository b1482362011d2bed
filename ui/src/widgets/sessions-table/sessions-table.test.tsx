// The table as a table of cases: paging, durations, the sort rule and its marks, cells and the empty row.
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import type { SessionSortKey, SortDirection } from "../../types/api";
import { formatDuration, formatSessionStart, nextSortDirection } from "./session-format";
import { SessionsTable, type SessionsTableProps, type SessionsTableRow } from "./sessions-table";

const row = (id: string, patch: Partial<SessionsTableRow> = {}): SessionsTableRow => ({
  id,
  startedAt: new Date(2026, 11, 14, 19, 45).getTime(),
  source: "claude",
  durationMs: 5_400_000,
  messageCount: 12,
  tokensIn: 12345,
  tokensOut: 678,
  projectId: "alpha-1",
  projectName: "Alpha",
  ...patch,
});

function renderTable(props: Partial<SessionsTableProps> = {}) {
  const onSortChange = vi.fn();
  const onPageChange = vi.fn();
  render(
    <MemoryRouter>
      <SessionsTable
        rows={[]}
        total={0}
        page={1}
        pageSize={100}
        sort="startedAt"
        direction="desc"
        onSortChange={onSortChange}
        onPageChange={onPageChange}
        {...props}
      />
    </MemoryRouter>,
  );
  return { onSortChange, onPageChange };
}

describe("paging", () => {
  it.each([
    ["total 0", 0, 1, "Page 1 of 1", false, false],
    ["101 over 100, page 1", 101, 1, "Page 1 of 2", false, true],
    ["101 over 100, page 2", 101, 2, "Page 2 of 2", true, false],
    ["a stale page 9 of 2", 150, 9, "Page 9 of 2", true, false],
    ["near 2^53", 2 ** 53 - 1, 3, `Page 3 of ${Math.ceil((2 ** 53 - 1) / 100)}`, true, true],
  ])("%s", async (_name, total, page, text, previous, next) => {
    const { onPageChange } = renderTable({ total, page });
    expect(screen.getByText(text)).toBeInTheDocument();
    const prev = screen.getByRole("button", { name: "Previous page" });
    const nextButton = screen.getByRole("button", { name: "Next page" });
    expect([!(prev as HTMLButtonElement).disabled, !(nextButton as HTMLButtonElement).disabled]).toEqual([previous, next]);
    const user = userEvent.setup();
    if (previous) {
      await user.click(prev);
      expect(onPageChange).toHaveBeenLastCalledWith(page - 1);
    }
    if (next) {
      await user.click(nextButton);
      expect(onPageChange).toHaveBeenLastCalledWith(page + 1);
    }
  });
});

describe("cell texts", () => {
  it.each([
    [null, "Unknown"],
    [29_999, "0m"],
    [30_000, "1m"],
    [2_700_000, "45m"],
    [3_600_000, "1h"],
    [5_400_000, "1h 30m"],
    [1570 * 60_000, "26h 10m"],
    [1565 * 60_000, "26h 5m"],
    [-90_000, "0m"],
  ])("formatDuration(%j) is %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  // The current year comes from the clock passed in, so the cases hold on any day; local times in the tests' zone.
  const at = (...parts: [number, number, number, number?, number?, number?]) => new Date(...parts).getTime();
  it.each<[string, number | null, number, string]>([
    ["this year: no year", at(2026, 11, 14, 19, 45), at(2026, 5, 1), "Dec 14, 7:45 PM"],
    ["the year before: its year", at(2025, 8, 7, 21, 52), at(2026, 1, 23), "Sep 7, 2025, 9:52 PM"],
    ["the last minute of the year before, read as the year begins", at(2025, 11, 31, 23, 59), at(2026, 0, 1, 0, 0, 30),
      "Dec 31, 2025, 11:59 PM"],
    ["the first minute of this year, read as it ends", at(2026, 0, 1, 0, 0), at(2026, 11, 31, 23, 59), "Jan 1, 12:00 AM"],
    ["a later year: its year", at(2027, 2, 14, 9, 5), at(2026, 11, 31), "Mar 14, 2027, 9:05 AM"],
    ["the day daylight saving starts", at(2026, 2, 8, 3, 30), at(2026, 2, 8, 12), "Mar 8, 3:30 AM"],
    ["no start", null, at(2026, 5, 1), "Unknown"],
    ["beyond what a date holds", 9e15, at(2026, 5, 1), "Unknown"],
    ["before what a date holds", -9e15, at(2026, 5, 1), "Unknown"],
  ])("a start %s", (_name, start, now, text) => {
    expect(formatSessionStart(start, now)).toBe(text);
  });

  it("rows starting in another year than now carry their year", () => {
    vi.useFakeTimers({ now: new Date(2026, 1, 23, 9, 0), toFake: ["Date"] });
    renderTable({ rows: [row("a", { startedAt: at(2026, 1, 23, 8, 0) }), row("b", { startedAt: at(2025, 8, 7, 21, 52) })] });
    expect(screen.getAllByRole("row").slice(1).map((r) => within(r).getAllByRole("cell")[0]?.textContent)).toEqual([
      "Feb 23, 8:00 AM",
      "Sep 7, 2025, 9:52 PM",
    ]);
  });
});

describe("scrolling", () => {
  it("marks the edges that hide columns on the table's frame as it scrolls", () => {
    renderTable({ rows: [row("a")], total: 1, showProject: true });
    const wrapper = document.querySelector<HTMLElement>(".sessions-table-wrapper")!;
    const frame = document.querySelector<HTMLElement>(".sessions-table-frame")!;
    expect(frame).toContainElement(wrapper);
    Object.defineProperty(wrapper, "scrollWidth", { configurable: true, value: 925 });
    Object.defineProperty(wrapper, "clientWidth", { configurable: true, value: 702 });
    const edges = (scrollLeft: number) => {
      Object.defineProperty(wrapper, "scrollLeft", { configurable: true, value: scrollLeft });
      fireEvent.scroll(wrapper);
      return [frame.hasAttribute("data-more-before"), frame.hasAttribute("data-more-after")];
    };
    expect(edges(0)).toEqual([false, true]);
    expect(edges(100)).toEqual([true, true]);
    expect(edges(223)).toEqual([true, false]);
  });
});

describe("sorting", () => {
  it.each<[SessionSortKey, SortDirection, SessionSortKey, SortDirection]>([
    ["durationMs", "desc", "durationMs", "asc"],
    ["durationMs", "asc", "durationMs", "desc"],
    ["durationMs", "asc", "startedAt", "desc"],
    ["tokenTotal", "desc", "tokensIn", "desc"],
  ])("current %s %s, clicking %s asks %s", (sort, direction, clicked, expected) => {
    expect(nextSortDirection(sort, direction, clicked)).toBe(expected);
  });

  it("marks the active column and reports the click", async () => {
    const { onSortChange } = renderTable({ sort: "durationMs", direction: "desc" });
    const headers = screen.getAllByRole("columnheader");
    expect(headers.map((h) => [h.textContent, h.getAttribute("aria-sort")])).toEqual([
      ["Date", "none"],
      ["Source", "none"],
      ["Duration", "descending"],
      ["Messages", "none"],
      ["Tokens In", "none"],
      ["Tokens Out", "none"],
    ]);
    await userEvent.setup().click(within(headers[2]!).getByRole("button"));
    expect(onSortChange).toHaveBeenCalledWith("durationMs", "asc");
  });

  it("tokenTotal, which no column offers, shows every column unsorted", () => {
    renderTable({ sort: "tokenTotal", direction: "asc", showProject: true });
    const headers = screen.getAllByRole("columnheader");
    expect(headers.map((h) => h.getAttribute("aria-sort"))).toEqual(["none", "none", "none", "none", "none", "none", null]);
    expect(headers[6]).toHaveTextContent("Project");
  });
});

describe("rows", () => {
  it.each([
    ["with the Project column", true, "7"],
    ["without it (project view)", false, "6"],
  ])("the empty row spans every column %s", (_name, showProject, span) => {
    renderTable({ showProject, total: 0 });
    const cell = screen.getByText("No sessions match the current filters.");
    expect(cell).toHaveAttribute("colspan", span);
    expect(screen.queryByRole("columnheader", { name: "Project" }) !== null).toBe(showProject);
  });

  it("shows badges, grouped numbers, Unknown (no start, or one no date holds), the encoded project link and Unmatched", () => {
    // The rows start in the year of the table's clock, so their dates read without a year on any day.
    vi.useFakeTimers({ now: new Date(2026, 11, 15, 9, 0), toFake: ["Date"] });
    renderTable({
      total: 3,
      showProject: true,
      rows: [
        row("1"),
        row("2", { source: "codex", projectId: null, projectName: null, startedAt: null, durationMs: null }),
        row("3", { source: "gemini", projectId: "a b/#?", projectName: null }),
        row("4", { startedAt: 9e15, projectId: "beta-2", projectName: "Beta" }),
      ],
    });
    const bodyRows = screen.getAllByRole("row").slice(1);
    const cells = bodyRows.map((r) => within(r).getAllByRole("cell").map((c) => c.textContent));
    expect(cells).toEqual([
      ["Dec 14, 7:45 PM", "Claude", "1h 30m", "12", "12,345", "678", "Alpha"],
      ["Unknown", "Codex", "Unknown", "12", "12,345", "678", "Unmatched"],
      ["Dec 14, 7:45 PM", "Codex", "1h 30m", "12", "12,345", "678", "a b/#?"],
      ["Unknown", "Claude", "1h 30m", "12", "12,345", "678", "Beta"],
    ]);
    expect(screen.getByRole("link", { name: "Alpha" })).toHaveAttribute("href", "/project/alpha-1");
    expect(screen.getByRole("link", { name: "a b/#?" })).toHaveAttribute("href", "/project/a%20b%2F%23%3F");
    expect(within(bodyRows[2]!).getByText("Codex")).toHaveClass("source-badge", "gemini");
    expect(within(bodyRows[0]!).getByText("Claude")).toHaveClass("source-badge", "claude");
  });
});
