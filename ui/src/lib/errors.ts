// Reading a rejected command. Commands reject with the plain AppError object, the shell with a text for calls it
// refuses; a view shows the rejection's `message` when it is a non-empty text and its own fixed text otherwise.
// `toError` gives any rejection the form of an Error, for callers that pass it on and read its text.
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

/** Turns any rejection into an Error whose message is the most useful text it carries. */
export function toError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return new Error((reason as { message: string }).message);
  }
  return new Error(String(reason));
}
