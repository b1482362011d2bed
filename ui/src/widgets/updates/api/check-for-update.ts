// The updater's check, through the shell's updater plug-in: resolves with an offer of a newer release (which can
// install itself and be released again), or null when this version is current. A failure rejects with an Error
// whose message is the shell's text, so that the panel can tell a signature or verification failure by its wording.
import { invoke } from "../../../lib/bridge";
import { toError } from "../../../lib/errors";
import { downloadAndInstall } from "./download-and-install";
import { releaseUpdate } from "./release-update";

/** A newer release that the updater found. */
export interface UpdateOffer {
  version: string;
  currentVersion: string | null;
  date: string | null;
  /** The release notes. */
  body: string | null;
  /** Downloads the release, verifies its signature and installs it; progress messages are optional. */
  downloadAndInstall(onProgress?: (message: unknown) => void): Promise<void>;
  /** Lets the shell forget the offer (its resource id); never rejects. */
  close(): Promise<void>;
}

interface UpdateMetadata {
  rid?: number;
  version: string;
  currentVersion?: string | null;
  date?: string | null;
  body?: string | null;
}

/** Asks the updater for a newer release: resolves with the offer, or null when this version is current. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  let metadata: unknown;
  try {
    metadata = await invoke<unknown>("plugin:updater|check");
  } catch (error) {
    throw toError(error);
  }
  if (!metadata || typeof metadata !== "object") return null;
  const offer = metadata as UpdateMetadata;
  if (typeof offer.version !== "string") throw new Error("The updater answered without a version.");
  return {
    version: offer.version,
    currentVersion: offer.currentVersion ?? null,
    date: offer.date ?? null,
    body: offer.body ?? null,
    downloadAndInstall: (onProgress) => downloadAndInstall(offer.rid, onProgress),
    close: () => releaseUpdate(offer.rid),
  };
}
