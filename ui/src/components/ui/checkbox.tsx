// A checkbox: a 16 px box that shows a check mark while ticked; reports changes as a boolean. Our own button with
// the checkbox role rather than Radix's: inside a form Radix adds a hidden mirrored input per box, sized through a
// ResizeObserver, and mounts each box over several commits, which made a list of 200 (the tray's projects in
// Settings) take a few hundred milliseconds to show. Our forms submit through script, so the mirror buys nothing.
import { useState, type ComponentProps, type KeyboardEvent, type MouseEvent } from "react";
import { Check } from "lucide-react";
import { cn } from "./cn";

export type CheckedState = boolean | "indeterminate";

type CheckboxProps = Omit<ComponentProps<"button">, "type" | "role" | "value" | "defaultChecked" | "onChange"> & {
  checked?: CheckedState;
  defaultChecked?: CheckedState;
  onCheckedChange?: (checked: CheckedState) => void;
};

const stateName = (checked: CheckedState) =>
  checked === "indeterminate" ? "indeterminate" : checked ? "checked" : "unchecked";

export function Checkbox({
  className,
  checked: checkedProp,
  defaultChecked = false,
  onCheckedChange,
  onClick,
  onKeyDown,
  disabled,
  ...props
}: CheckboxProps) {
  const [own, setOwn] = useState<CheckedState>(defaultChecked);
  const checked = checkedProp ?? own;
  const state = stateName(checked);

  const toggle = (event: MouseEvent<HTMLButtonElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    const next = checked === "indeterminate" ? true : !checked;
    if (checkedProp === undefined) setOwn(next);
    onCheckedChange?.(next);
  };
  // Checkboxes toggle with Space only; Enter belongs to the form around them.
  const keyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    onKeyDown?.(event);
    if (event.key === "Enter") event.preventDefault();
  };

  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked === "indeterminate" ? "mixed" : checked}
      data-slot="checkbox"
      data-state={state}
      data-disabled={disabled ? "" : undefined}
      disabled={disabled}
      className={cn("ui-checkbox", className)}
      onClick={toggle}
      onKeyDown={keyDown}
      {...props}
    >
      {checked === false ? null : (
        <span data-slot="checkbox-indicator" data-state={state} className="ui-checkbox-indicator">
          <Check size={12} strokeWidth={3} aria-hidden="true" />
        </span>
      )}
    </button>
  );
}
