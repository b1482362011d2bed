// The icons drawn once per card, row or item, as one-path components (path-icon.tsx). Their drawings come from the
// icon set's per-icon modules, so they follow the set's version like every other icon of the page.
import * as clipboardCopy from "lucide-react/icons/clipboard-copy";
import * as eyeOff from "lucide-react/icons/eye-off";
import { pathIcon, type IconData } from "./path-icon";

/** The drawing data an icon module exports beside its component. */
export const iconData = (module: unknown): IconData => (module as { __iconData: IconData }).__iconData;

export const ClipboardCopyIcon = pathIcon(iconData(clipboardCopy));
export const EyeOffIcon = pathIcon(iconData(eyeOff));
