// The only code that talks to the back end. Everything above it sees one small interface:
// call a named command with JSON arguments, and listen for the two events.

export type CommandName =
  | 'wallet_state'
  | 'wallet_create'
  | 'wallet_import'
  | 'wallet_export'
  | 'wallet_unlock'
  | 'wallet_lock'
  | 'wallet_login'
  | 'wallet_refresh'
  | 'wallet_activity'
  | 'wallet_copy_address'
  | 'wallet_open_explorer'
  | 'wallet_prepare'
  | 'wallet_cancel_draft'
  | 'wallet_confirm'
  | 'updater_state'
  | 'updater_check'
  | 'updater_install';

export type EventName = 'wallet-state' | 'updater-state';

export type CommandArgs = Record<string, unknown>;

export type EventCallback = (payload: unknown) => void;

export interface Bridge {
  /**
   * Calls a back-end command. Resolves with the parsed reply; rejects with the back end's error
   * value (normally `{code}`), or with an `Error` when the call could not be made or its reply
   * could not be read. Arguments whose value is `undefined` are left out.
   */
  invoke(command: CommandName, args?: CommandArgs): Promise<unknown>;
  /** Registers a callback for an event; returns the function that removes it. */
  listen(event: EventName, callback: EventCallback): () => void;
}

/** Name of the script message handler the back end registers (with reply) on the web view. */
export const kMessageHandlerName = 'orvex';

/** Name of the global function the back end calls to deliver an event to the page. */
export const kEmitFunctionName = '__orvexEmit';

interface ReplyingMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

/** The parts of the page's global object the bridge uses. */
export interface BridgeHost {
  webkit?: { messageHandlers?: Record<string, ReplyingMessageHandler | undefined> };
  [kEmitFunctionName]?: (event: unknown, payload: unknown) => void;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The back end answers every message with the JSON text of {"ok":true,"value":V} or
// {"ok":false,"error":E}. A reply in any other shape means the two sides disagree, which is
// reported as a plain Error so that it reads as an unknown failure rather than as a code.
function readReply(reply: unknown): unknown {
  if (typeof reply !== 'string') {
    throw new Error('reply is not JSON text');
  }
  const parsed: unknown = JSON.parse(reply);
  if (isObject(parsed) && parsed.ok === true && 'value' in parsed) {
    return parsed.value;
  }
  if (isObject(parsed) && parsed.ok === false && 'error' in parsed) {
    throw parsed.error;
  }
  throw new Error('reply of unknown shape');
}

/** Listeners per event, shared by the real bridge and the test fake. */
export class EventListeners {
  private readonly byEvent = new Map<string, Set<{ callback: EventCallback }>>();

  add(event: string, callback: EventCallback): () => void {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    // Wrapped so that one callback registered twice is two subscriptions, each removable once.
    const entry = { callback };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byEvent.get(event);
    if (!set) return;
    // A callback may cancel subscriptions while we iterate; deliver to those present now.
    for (const entry of [...set]) {
      if (set.has(entry)) entry.callback(payload);
    }
  }
}

/**
 * The bridge of the Linux shell: commands go through the web view's script message handler
 * `kMessageHandlerName`, whose `postMessage` returns a promise of the reply; events arrive
 * through the global function `kEmitFunctionName(eventName, payloadJsonText)`, which this call
 * installs on `host`.
 */
export function createWebKitBridge(host: BridgeHost = window as unknown as BridgeHost): Bridge {
  const listeners = new EventListeners();

  host[kEmitFunctionName] = (event: unknown, payload: unknown) => {
    if (typeof event !== 'string' || typeof payload !== 'string') return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(payload);
    } catch {
      // A payload that is not JSON cannot be a snapshot; the next event or reply replaces it.
      return;
    }
    listeners.deliver(event, parsed);
  };

  return {
    invoke(command, args = {}) {
      const handler = host.webkit?.messageHandlers?.[kMessageHandlerName];
      if (!handler || typeof handler.postMessage !== 'function') {
        return Promise.reject(new Error('no back end in this page'));
      }
      let message: string;
      try {
        message = JSON.stringify({ command, args });
      } catch (error) {
        return Promise.reject(error);
      }
      return Promise.resolve()
        .then(() => handler.postMessage(message))
        .then(readReply);
    },
    listen(event, callback) {
      return listeners.add(event, callback);
    },
  };
}
