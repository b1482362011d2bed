// A single-choice group (Radix) and its items: a 16 px circle whose chosen item is filled with the primary colour
// and shows an 8 px dot; arrow keys move the choice.
import type { ComponentProps } from "react";
import { RadioGroup as RadioGroupPrimitive } from "radix-ui";
import { cn } from "./cn";

export function RadioGroup({ className, ...props }: ComponentProps<typeof RadioGroupPrimitive.Root>) {
  return <RadioGroupPrimitive.Root data-slot="radio-group" className={cn("ui-radio-group", className)} {...props} />;
}

export function RadioGroupItem({ className, ...props }: ComponentProps<typeof RadioGroupPrimitive.Item>) {
  return (
    <RadioGroupPrimitive.Item data-slot="radio-group-item" className={cn("ui-radio-item", className)} {...props}>
      <RadioGroupPrimitive.Indicator data-slot="radio-group-indicator" className="ui-radio-indicator" />
    </RadioGroupPrimitive.Item>
  );
}
