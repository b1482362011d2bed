// The button every view uses. It is marked with data-slot "button" plus its variant and size, so the page's rules
// for plain buttons (accent background, 40 px high) leave it alone; `asChild` lends its look and behaviour to the
// one child element (for example a router link).
import type { ComponentProps } from "react";
import { Slot } from "radix-ui";
import { cn } from "./cn";

export type ButtonVariant = "default" | "outline" | "secondary" | "ghost" | "destructive" | "link";
export type ButtonSize = "xs" | "sm" | "default" | "lg" | "icon-xs" | "icon-sm" | "icon" | "icon-lg";

export interface ButtonProps extends ComponentProps<"button"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  asChild?: boolean;
}

export function Button({
  variant = "default",
  size = "default",
  asChild = false,
  className,
  type,
  ...props
}: ButtonProps) {
  const classes = cn("ui-button", className);
  if (asChild) {
    return <Slot.Root data-slot="button" data-variant={variant} data-size={size} className={classes} {...props} />;
  }
  return (
    <button
      data-slot="button"
      data-variant={variant}
      data-size={size}
      className={classes}
      type={type ?? "button"}
      {...props}
    />
  );
}
