// A stand-in for the desktop shell's `window.vesk`. Commands are answered by handlers registered per name (an
// unknown command is refused with the shell's text, as the permission check does); a handler rejects by throwing or
// returning a rejected promise, typically with a plain AppError object. Progress messages travel numbered as on the
// real wire and may be sent out of order: like the shell's script, the fake channel holds early ones back and
// hands them over in index order. Events go to every listener registered under their name.
import type { ChannelToken, VeskBridge } from "../lib/bridge";

export type CommandHandler = (args: Record<string, unknown>, bridge: FakeBridge) => unknown;

interface FakeChannel {
  onMessage: (message: unknown) => void;
  next: number;
  early: Map<number, unknown>;
}

export class FakeBridge implements VeskBridge {
  readonly calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly channels = new Map<number, FakeChannel>();
  private nextChannelId = 1;

  /** Installs this fake as `window.vesk`. */
  install(): this {
    window.vesk = this;
    return this;
  }

  on(command: string, handler: CommandHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Answers a command with a fixed value. */
  answer(command: string, value: unknown): this {
    return this.on(command, () => value);
  }

  callsOf(command: string) {
    return this.calls.filter((call) => call.command === command);
  }

  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    // The real bridge sends JSON text: undefined members disappear on the way.
    const wireArgs = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ command, args: wireArgs });
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} not allowed by ACL`);
    return Promise.resolve().then(() => handler(wireArgs, this));
  }

  channel(onMessage: (message: unknown) => void): ChannelToken {
    const id = this.nextChannelId++;
    this.channels.set(id, { onMessage, next: 0, early: new Map() });
    return { __veskChannel: id };
  }

  /** Delivers numbered wire messages of one channel in the given order of indexes. */
  deliver(token: unknown, messages: readonly unknown[], order: readonly number[] = messages.map((_, i) => i)): void {
    const id = (token as ChannelToken).__veskChannel;
    const channel = this.channels.get(id);
    if (!channel) throw new Error(`unknown channel ${id}`);
    for (const index of order) {
      channel.early.set(index, messages[index]);
      while (channel.early.has(channel.next)) {
        const message = channel.early.get(channel.next);
        channel.early.delete(channel.next);
        channel.next += 1;
        channel.onMessage(message);
      }
    }
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  listenerCount(event?: string): number {
    if (event !== undefined) return this.listeners.get(event)?.size ?? 0;
    let total = 0;
    for (const set of this.listeners.values()) total += set.size;
    return total;
  }

  emit(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }
}

export function installFakeBridge(): FakeBridge {
  return new FakeBridge().install();
}
