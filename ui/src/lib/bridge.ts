// The typed face of `window.vesk`, the script bridge that the desktop shell injects before the page loads; no other
// module touches it. Progress messages arrive numbered and the shell's script puts them back in order and hands all
// of them over before the command settles, so this module only types and wraps. Rejections are passed on as they
// come (the plain AppError object, or the shell's text for a refused or unreadable call): views read `message`.

/** The token of a progress channel, passed to a command as its `onEvent` argument. */
export interface ChannelToken {
  __veskChannel: number;
}

/** What the shell's injected script defines on `window`. */
export interface VeskBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  channel(onMessage: (message: unknown) => void): ChannelToken;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    vesk?: VeskBridge;
  }
}

/** A backend event as handed to listeners: its name and the JSON payload the backend sent. */
export interface BackendEvent<P = unknown> {
  event: string;
  payload: P;
}

export type UnlistenFn = () => void;

export const NO_SHELL_MESSAGE =
  "The Vesk Dashboard desktop shell is not available: there is no window.vesk to invoke commands through.";

function shellBridge(): VeskBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const candidate = window.vesk;
  return candidate && typeof candidate.invoke === "function" ? candidate : undefined;
}

/** True when the page runs inside the desktop window (the bridge object exists). */
export function hasShellBridge(): boolean {
  return shellBridge() !== undefined;
}

/** Calls a backend or shell command. Resolves with its JSON result; rejects with what the shell rejected with. */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  const early = preloaded.size > 0 ? takePreloaded(bridge, command, args) : undefined;
  if (early) return early as Promise<T>;
  try {
    return bridge.invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// ---- Reads asked before the page has drawn ----------------------------------------------------------------------
// The page's first view fetches its data only after React's first render and commit; on a cold page that is a
// good part of its start. The entry script asks those reads at once instead, and the view's own first fetch of
// each (same command, same arguments) takes that answer rather than asking the backend a second time. An answer
// nobody took within a few seconds is dropped, so a later fetch never sees old data.

/** How long an early answer waits for the view's fetch. */
export const PRELOAD_KEEP_MS = 5_000;

const preloaded = new Map<string, { at: number; answer: Promise<unknown>; bridge: VeskBridge }>();

const preloadKey = (command: string, args: Record<string, unknown> | undefined) =>
  `${command} ${JSON.stringify(args ?? {})}`;

function takePreloaded(
  bridge: VeskBridge,
  command: string,
  args: Record<string, unknown> | undefined,
): Promise<unknown> | undefined {
  const key = preloadKey(command, args);
  const entry = preloaded.get(key);
  if (!entry) return undefined;
  preloaded.delete(key);
  return entry.bridge === bridge && performance.now() - entry.at <= PRELOAD_KEEP_MS ? entry.answer : undefined;
}

/** Asks a read now for a call the page is about to make; without the shell it does nothing. */
export function preload(command: string, args?: Record<string, unknown>): void {
  const bridge = shellBridge();
  if (!bridge) return;
  let answer: Promise<unknown>;
  try {
    answer = bridge.invoke(command, args);
  } catch {
    return;
  }
  // A failure reaches the fetch that takes the answer (which then retries as usual), not the page's error log.
  answer.catch(() => undefined);
  const key = preloadKey(command, args);
  preloaded.set(key, { at: performance.now(), answer, bridge });
  setTimeout(() => {
    if (preloaded.get(key)?.answer === answer) preloaded.delete(key);
  }, PRELOAD_KEEP_MS);
}

/** Creates a progress channel whose messages reach `onMessage` in the order the backend sent them. */
export function createChannel<M>(onMessage: (message: M) => void): ChannelToken {
  const bridge = shellBridge();
  if (!bridge) throw new Error(NO_SHELL_MESSAGE);
  return bridge.channel((message) => onMessage(message as M));
}

/**
 * Calls a command that streams progress: a fresh channel per call is passed as `onEvent`. Every message reaches
 * `onMessage` before the returned promise settles.
 */
export function invokeWithProgress<T, M>(
  command: string,
  onMessage: (message: M) => void,
  args: Record<string, unknown> = {},
): Promise<T> {
  let onEvent: ChannelToken;
  try {
    onEvent = createChannel(onMessage);
  } catch (error) {
    return Promise.reject(error);
  }
  return invoke<T>(command, { ...args, onEvent });
}

/**
 * Subscribes to one backend event. Registration is treated as asynchronous (resolves with the unlisten function),
 * so callers tear down only after it completed; a page without the shell gets a rejection.
 */
export function listen<P = unknown>(event: string, handler: (event: BackendEvent<P>) => void): Promise<UnlistenFn> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  try {
    const unlisten = bridge.listen(event, (payload) => handler({ event, payload: payload as P }));
    return Promise.resolve(unlisten);
  } catch (error) {
    return Promise.reject(error);
  }
}

// ---- Shell plug-ins -----------------------------------------------------------------------------------------------

/** Writes text to the system clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  await invoke<unknown>("plugin:clipboard|write_text", { text });
}

/** Asks the shell to open a URL; only "vscode://file/" URLs are allowed by the window's permissions. */
export async function openUrl(url: string): Promise<void> {
  await invoke<unknown>("plugin:opener|open_url", { url });
}

/** Shows one file or folder in the file manager (the shell falls back to opening its parent folder). */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke<unknown>("plugin:opener|reveal_item_in_dir", { path });
}
