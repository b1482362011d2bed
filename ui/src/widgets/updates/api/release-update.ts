// Lets the shell forget an offer the user declined: the updater keeps each offer as a resource until it is closed.
import { invoke } from "../../../lib/bridge";

/** Closes the offer's resource `rid`; does nothing without one and never rejects. */
export async function releaseUpdate(rid: number | undefined): Promise<void> {
  if (rid === undefined) return;
  try {
    await invoke<unknown>("plugin:resource|close", { rid });
  } catch {
    // Nothing to do: the shell forgets every offer when the program ends.
  }
}
