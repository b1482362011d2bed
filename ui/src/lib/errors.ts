// Reading a rejected command. Commands reject with the plain AppError object, the shell with a text for calls it
// refuses; a view shows the rejection's `message` when it is a non-empty text and its own fixed text otherwise.
import type { AppError, AppErrorKind } from "../types/api";

const KINDS: readonly AppErrorKind[] = ["store", "settings", "io", "invalidScanRoot"];

export function isAppError(value: unknown): value is AppError {
  if (!value || typeof value !== "object") return false;
  const candidate = value as { kind?: unknown; message?: unknown };
  return KINDS.includes(candidate.kind as AppErrorKind) && typeof candidate.message === "string";
}

/** The text to show for a rejection: its non-empty `message`, else `fallback`. */
export function errorMessage(error: unknown, fallback: string): string {
  if (error && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message.length > 0) return message;
  }
  return fallback;
}
