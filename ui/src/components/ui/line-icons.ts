// The icons drawn once per card, row or item, as one-path components (path-icon.tsx). Their drawings come from the
// icon set's per-icon modules, so they follow the set's version like every other icon of the page.
import * as chevronDown from "lucide-react/icons/chevron-down";
import * as chevronRight from "lucide-react/icons/chevron-right";
import * as clipboardCopy from "lucide-react/icons/clipboard-copy";
import * as eyeOff from "lucide-react/icons/eye-off";
import * as square from "lucide-react/icons/square";
import * as squareCheck from "lucide-react/icons/square-check";
import { pathIcon, type IconData } from "./path-icon";

/** The drawing data an icon module exports beside its component. */
export const iconData = (module: unknown): IconData => (module as { __iconData: IconData }).__iconData;

export const ChevronDownIcon = pathIcon(iconData(chevronDown));
export const ChevronRightIcon = pathIcon(iconData(chevronRight));
export const ClipboardCopyIcon = pathIcon(iconData(clipboardCopy));
export const EyeOffIcon = pathIcon(iconData(eyeOff));
export const SquareIcon = pathIcon(iconData(square));
export const SquareCheckIcon = pathIcon(iconData(squareCheck));
