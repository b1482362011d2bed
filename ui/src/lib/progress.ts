// Progress messages of the three long commands. Their data keys are snake_case; a reader also accepts the camelCase
// spelling, so a backend that writes either form is understood.

export type ProgressHandler<M> = (message: M) => void;

/** The variables of a progress mutation: the handler that receives each message in order (optional). */
export interface ProgressVariables<M> {
  onMessage?: ProgressHandler<M>;
}

const camelCase = (snake: string) => snake.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

/** A data value read under its snake_case key, else under its camelCase spelling. */
export function progressField(data: unknown, snakeKey: string): unknown {
  if (!data || typeof data !== "object") return undefined;
  const record = data as Record<string, unknown>;
  return snakeKey in record ? record[snakeKey] : record[camelCase(snakeKey)];
}
