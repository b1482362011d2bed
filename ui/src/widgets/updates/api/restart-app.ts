// Restarts the program through the shell's process plug-in, so that an installed update takes over.
import { invoke } from "../../../lib/bridge";

/** Restarts the program (after an installed update). */
export async function restartApp(): Promise<void> {
  await invoke<unknown>("plugin:process|restart");
}
