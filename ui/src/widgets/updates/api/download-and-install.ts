// Downloads the offered release, verifies its signature and installs it, through the shell's updater plug-in. The
// shell streams progress over a channel; a failure rejects with an Error whose message is the shell's text.
import { invokeWithProgress } from "../../../lib/bridge";
import { toError } from "../../../lib/errors";

/** Installs the release the updater offered under `rid` (the offer's resource id; absent when the shell gave none). */
export async function downloadAndInstall(
  rid: number | undefined,
  onProgress?: (message: unknown) => void,
): Promise<void> {
  try {
    await invokeWithProgress<unknown, unknown>(
      "plugin:updater|download_and_install",
      onProgress ?? (() => undefined),
      rid === undefined ? {} : { rid },
    );
  } catch (error) {
    throw toError(error);
  }
}
