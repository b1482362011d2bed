// One debounced number field of the filter bar. It keeps its own text and its own 300 ms timer; when the timer
// fires it hands the parsed value to `onApply`, which applies it to the state current at that moment (the caller
// reads it from a ref, not from this render). A change of the member from anywhere else resets the text and drops
// the pending timer; unmounting drops it too.
import { useEffect, useRef, useState } from "react";
import { Input } from "../../../components/ui/input";
import { parseBound } from "../lib/filter-state";

export const NUMBER_FIELD_DEBOUNCE_MS = 300;

const plainText = (value: number | undefined) => (value === undefined ? "" : String(value));

export interface NumberFilterFieldProps {
  caption: string;
  value: number | undefined;
  onApply: (value: number | undefined) => void;
}

export function NumberFilterField({ caption, value, onApply }: NumberFilterFieldProps) {
  const [text, setText] = useState(() => plainText(value));
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const apply = useRef(onApply);
  apply.current = onApply;

  useEffect(() => {
    setText(plainText(value));
    clearTimeout(timer.current);
    timer.current = undefined;
  }, [value]);

  useEffect(() => () => clearTimeout(timer.current), []);

  return (
    <label className="filter-control compact">
      <span className="field-label">{caption}</span>
      <Input
        type="number"
        min="0"
        value={text}
        onChange={(event) => {
          const next = event.target.value;
          setText(next);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => {
            timer.current = undefined;
            apply.current(parseBound(next));
          }, NUMBER_FIELD_DEBOUNCE_MS);
        }}
      />
    </label>
  );
}
