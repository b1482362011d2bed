import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ClipboardCopyIcon, EyeOffIcon } from "./line-icons";
import { iconPath, type IconNode } from "./path-icon";

describe("iconPath", () => {
  it.each<[string, IconNode, string]>([
    ["a path as it is", [["path", { d: "m15 11-3 3 3 3" }]], "m15 11-3 3 3 3"],
    ["paths joined", [["path", { d: "M1 1h2" }], ["path", { d: "M4 4v2" }]], "M1 1h2M4 4v2"],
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
  it.each([
    ["clipboard-copy", ClipboardCopyIcon],
    ["eye-off", EyeOffIcon],
  ])("%s draws every part of the icon in one hidden path", (name, Icon) => {
    const { container } = render(<Icon size={16} />);
    const svg = container.querySelector("svg")!;
    expect(svg).toHaveAttribute("data-icon", name);
    expect(svg).toHaveAttribute("aria-hidden", "true");
    expect(svg).toHaveAttribute("width", "16");
    expect(svg).toHaveAttribute("stroke", "currentColor");
    expect(svg.children).toHaveLength(1);
    // Every sub-path of the icon set's drawing is there: clipboard-copy has four paths and a rectangle, eye-off
    // four paths.
    expect(svg.querySelector("path")!.getAttribute("d")!.match(/[Mm]/g)).toHaveLength(name === "eye-off" ? 4 : 5);
  });
});
