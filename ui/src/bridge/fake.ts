// A stand-in for the back end in tests: scripted replies per command, a record of every call
// with its arguments as the back end would receive them, and events on demand.
import { EventListeners, type Bridge, type CommandArgs, type CommandName, type EventName } from './bridge';

export type FakeHandler = (args: CommandArgs) => unknown;

export interface RecordedCall {
  command: CommandName;
  args: CommandArgs;
}

export class FakeBridge implements Bridge {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<CommandName, FakeHandler>();
  private readonly listeners = new EventListeners();
  private readonly subscriptions = new Set<{ event: EventName }>();

  /**
   * Scripts the reply of a command: the handler's return value (or the promise it returns)
   * becomes the reply; a throw or a rejected promise becomes the failure.
   */
  on(command: CommandName, handler: FakeHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  invoke(command: CommandName, args: CommandArgs = {}): Promise<unknown> {
    // Round-trip through JSON so that tests see exactly the keys the back end would get.
    const sent = JSON.parse(JSON.stringify(args)) as CommandArgs;
    this.calls.push({ command, args: sent });
    const handler = this.handlers.get(command);
    if (!handler) {
      return Promise.reject(new Error(`no reply scripted for ${command}`));
    }
    try {
      return Promise.resolve(handler(sent));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: EventName, callback: (payload: unknown) => void): () => void {
    const remove = this.listeners.add(event, callback);
    const entry = { event };
    this.subscriptions.add(entry);
    return () => {
      this.subscriptions.delete(entry);
      remove();
    };
  }

  emit(event: EventName, payload: unknown): void {
    this.listeners.deliver(event, payload);
  }

  listenerCount(event: EventName): number {
    return [...this.subscriptions].filter((entry) => entry.event === event).length;
  }

  callsOf(command: CommandName): RecordedCall[] {
    return this.calls.filter((call) => call.command === command);
  }
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** A promise settled by the test, to hold a reply back while something else happens. */
export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
