import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import {
  ChevronDownIcon,
  ChevronRightIcon,
  ClipboardCopyIcon,
  EyeOffIcon,
  SquareCheckIcon,
  SquareIcon,
} from "./line-icons";
import { iconPath, type IconNode } from "./path-icon";

describe("iconPath", () => {
  it.each<[string, IconNode, string]>([
    ["an absolute path as it is", [["path", { d: "M3 3h18" }]], "M3 3h18"],
    ["a first relative move, drawn the same", [["path", { d: "m15 11-3 3 3 3" }]], "M15 11l-3 3 3 3"],
    ["paths joined", [["path", { d: "M1 1h2" }], ["path", { d: "M4 4v2" }]], "M1 1h2M4 4v2"],
    // A path that starts with a relative move starts at those coordinates, also after another path; the pairs
    // after the move stay relative lines.
    ["a relative start made absolute", [["path", { d: "M1 1h2" }], ["path", { d: "m2 2 20 20" }]], "M1 1h2M2 2l20 20"],
    ["a relative start before a command", [["path", { d: "M0 0" }], ["path", { d: "m16 9-5.5 5.5L8 12" }]], "M0 0M16 9l-5.5 5.5L8 12"],
    ["a relative start alone", [["path", { d: "M0 0" }], ["path", { d: "m9 18" }]], "M0 0M9 18"],
    [
      "a rectangle with rounded corners",
      [["rect", { x: "8", y: "2", width: "8", height: "4", rx: "1" }]],
      "M9 2h6a1 1 0 0 1 1 1v2a1 1 0 0 1 -1 1h-6a1 1 0 0 1 -1 -1v-2a1 1 0 0 1 1 -1Z",
    ],
    ["a square rectangle", [["rect", { x: 3, y: 3, width: 18, height: 18 }]], "M3 3h18v18h-18Z"],
    ["corners clamped to half the side", [["rect", { x: 0, y: 0, width: 4, height: 2, rx: 5 }]], "M2 0h0a2 1 0 0 1 2 1v0a2 1 0 0 1 -2 1h0a2 1 0 0 1 -2 -1v0a2 1 0 0 1 2 -1Z"],
    ["a circle", [["circle", { cx: "12", cy: "12", r: "3" }]], "M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0Z"],
    ["a line", [["line", { x1: "2", y1: "2", x2: "22", y2: "22" }]], "M2 2L22 22"],
    ["a polyline", [["polyline", { points: "1,2 3,4 5,6" }]], "M1 2L3 4L5 6"],
    ["a polygon", [["polygon", { points: "1 2 3 4 5 6" }]], "M1 2L3 4L5 6Z"],
  ])("%s", (_name, node, expected) => {
    expect(iconPath(node)).toBe(expected);
  });

  it("refuses an element it cannot draw rather than dropping it", () => {
    expect(() => iconPath([["path", { d: "M0 0" }], ["text", { x: 1 }]])).toThrow("<text>");
  });
});

describe("one-path icons", () => {
  // Sub-paths per icon in the icon set's drawing (a rectangle counts one).
  it.each([
    ["clipboard-copy", ClipboardCopyIcon, 5],
    ["eye-off", EyeOffIcon, 4],
    ["chevron-down", ChevronDownIcon, 1],
    ["chevron-right", ChevronRightIcon, 1],
    ["square", SquareIcon, 1],
    ["square-check", SquareCheckIcon, 2],
  ])("%s draws every part of the icon in one hidden path", (name, Icon, parts) => {
    const { container } = render(<Icon size={16} />);
    const svg = container.querySelector("svg")!;
    expect(svg).toHaveAttribute("data-icon", name);
    expect(svg).toHaveAttribute("aria-hidden", "true");
    expect(svg).toHaveAttribute("width", "16");
    expect(svg).toHaveAttribute("stroke", "currentColor");
    expect(svg.children).toHaveLength(1);
    expect(svg.querySelector("path")!.getAttribute("d")!.match(/[Mm]/g)).toHaveLength(parts);
  });
});
