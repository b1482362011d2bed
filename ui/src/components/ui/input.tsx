// A text, date or number field, 32 px high and as wide as its label; marked data-slot "input" like the other
// primitives so the page's plain-control rules leave it alone.
import type { ComponentProps } from "react";
import { cn } from "./cn";

export function Input({ className, type = "text", ...props }: ComponentProps<"input">) {
  return <input data-slot="input" type={type} className={cn("ui-input", className)} {...props} />;
}
