// Line icons for places that repeat them hundreds of times (a card per project, a row per checklist item): the
// icon set's own drawing, taken from its per-icon data and joined into one `<path>`, so each icon is two elements
// and one cheap component instead of the icon component's five to seven elements and its props handling. They
// look the same: one stroke in the text colour, round caps and joins, on the 24-unit grid of the icon set.
import { memo } from "react";

/** One element of an icon's drawing as the icon set describes it: its tag and attributes. */
export type IconNode = readonly (readonly [string, Readonly<Record<string, string | number>>])[];

/** What an icon module of the icon set exports besides its component. */
export interface IconData {
  name: string;
  node: IconNode;
}

const num = (attrs: Readonly<Record<string, string | number>>, key: string): number => {
  const value = Number(attrs[key] ?? 0);
  return Number.isFinite(value) ? value : 0;
};

/** A rectangle with rounded corners (rx, ry clamped to half the sides, as SVG does) as a closed path. */
function rectPath(x: number, y: number, w: number, h: number, rxIn: number, ryIn: number): string {
  let rx = rxIn > 0 ? rxIn : ryIn;
  let ry = ryIn > 0 ? ryIn : rxIn;
  rx = Math.min(Math.max(rx, 0), w / 2);
  ry = Math.min(Math.max(ry, 0), h / 2);
  if (rx === 0 || ry === 0) return `M${x} ${y}h${w}v${h}h${-w}Z`;
  const arc = (dx: number, dy: number) => `a${rx} ${ry} 0 0 1 ${dx} ${dy}`;
  return (
    `M${x + rx} ${y}h${w - 2 * rx}${arc(rx, ry)}v${h - 2 * ry}${arc(-rx, ry)}` +
    `h${-(w - 2 * rx)}${arc(-rx, -ry)}v${-(h - 2 * ry)}${arc(rx, -ry)}Z`
  );
}

const ellipsePath = (cx: number, cy: number, rx: number, ry: number) =>
  `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0Z`;

function pointsPath(points: string, close: boolean): string {
  const values = points.trim().split(/[\s,]+/).map(Number);
  const pairs: string[] = [];
  for (let i = 0; i + 1 < values.length; i += 2) pairs.push(`${values[i]} ${values[i + 1]}`);
  return pairs.length === 0 ? "" : `M${pairs.join("L")}${close ? "Z" : ""}`;
}

const NUMBER = String.raw`[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?`;
const LEADING_RELATIVE_MOVE = new RegExp(String.raw`^\s*m\s*(${NUMBER})[\s,]*(${NUMBER})[\s,]*`);

/**
 * A path's drawing that stays where it is when appended to another: a path that starts with a relative move ("m")
 * starts at those coordinates, but after another path they would count from where that one ended. The move becomes
 * absolute; the pairs after it stay relative lines, as they were.
 */
function standalonePath(d: string): string {
  const match = LEADING_RELATIVE_MOVE.exec(d);
  if (!match) return d;
  const rest = d.slice(match[0].length);
  return `M${match[1]} ${match[2]}${/^[-+.\d]/.test(rest) ? `l${rest}` : rest}`;
}

/**
 * The one path that draws every element of an icon. Throws on an element it cannot draw, so an icon that would
 * lose a part fails its test instead of showing incomplete.
 */
export function iconPath(node: IconNode): string {
  return node
    .map(([tag, attrs]) => {
      switch (tag) {
        case "path":
          return standalonePath(String(attrs.d ?? ""));
        case "rect":
          return rectPath(num(attrs, "x"), num(attrs, "y"), num(attrs, "width"), num(attrs, "height"), num(attrs, "rx"), num(attrs, "ry"));
        case "circle":
          return ellipsePath(num(attrs, "cx"), num(attrs, "cy"), num(attrs, "r"), num(attrs, "r"));
        case "ellipse":
          return ellipsePath(num(attrs, "cx"), num(attrs, "cy"), num(attrs, "rx"), num(attrs, "ry"));
        case "line":
          return `M${num(attrs, "x1")} ${num(attrs, "y1")}L${num(attrs, "x2")} ${num(attrs, "y2")}`;
        case "polyline":
          return pointsPath(String(attrs.points ?? ""), false);
        case "polygon":
          return pointsPath(String(attrs.points ?? ""), true);
        default:
          throw new Error(`icon element <${tag}> cannot be drawn as a path`);
      }
    })
    .join("");
}

export interface PathIconProps {
  size?: number;
  strokeWidth?: number;
  className?: string;
}

/** A component drawing the icon of `data` as one path; decorative (hidden from assistive technology). */
export function pathIcon(data: IconData) {
  const d = iconPath(data.node);
  const Icon = memo(function PathIcon({ size = 24, strokeWidth = 2, className }: PathIconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={className}
        data-icon={data.name}
        aria-hidden="true"
      >
        <path d={d} />
      </svg>
    );
  });
  return Icon;
}
