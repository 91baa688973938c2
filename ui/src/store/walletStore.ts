// The one wallet store of the page. Every snapshot, whether it comes with a command reply or
// with a "wallet-state" event, passes the revision rule here, so a late reply can never take
// the interface back to an older state.
import { isObject, type Bridge, type CommandArgs, type CommandName } from '../bridge/bridge';
import { codeError } from '../bridge/errors';
import type { DraftView, WalletSnapshot } from '../bridge/types';

export type SnapshotListener = (snapshot: WalletSnapshot) => void;

export interface TransferRequest {
  recipient: string;
  amount: string;
}

export interface WalletStore {
  /** The held snapshot; null before the first one is accepted. */
  get(): WalletSnapshot | null;
  /** The action epoch: it changes when the wallet moved on under an action the user started. */
  epoch(): number;
  /**
   * Adds a listener called after every accepted snapshot that changed more than the revision;
   * returns its removal.
   */
  subscribe(listener: SnapshotListener): () => void;
  /**
   * Applies the revision rule to a snapshot; returns the snapshot held afterwards. A newer
   * snapshot equal to the held one in all but its revision replaces it without notifying.
   */
  accept(snapshot: unknown): WalletSnapshot | null;
  /**
   * Follows "wallet-state" and fetches the current state. Resolves with the cancellation of
   * the subscription; when the fetch fails the subscription is cancelled and the failure passed on.
   */
  connect(): Promise<() => void>;

  create(password: string): Promise<WalletSnapshot | null>;
  import(password: string): Promise<WalletSnapshot | null>;
  unlock(password: string): Promise<WalletSnapshot | null>;
  lock(): Promise<WalletSnapshot | null>;
  /** The code is trimmed of white space and left out of the call when nothing remains. */
  login(accessCode?: string): Promise<WalletSnapshot | null>;

  state(): Promise<WalletSnapshot | null>;
  export(): Promise<WalletSnapshot | null>;
  refresh(): Promise<WalletSnapshot | null>;
  cancelDraft(draftId: string): Promise<WalletSnapshot | null>;
  confirm(draftId: string): Promise<WalletSnapshot | null>;

  activity(): Promise<void>;
  copyAddress(): Promise<void>;
  openExplorer(operationId: string): Promise<void>;

  /**
   * Prepares a product-token transfer. Fails with "STALE_ACTION" when the wallet locked or
   * logged out while the call was in flight, even if the reply itself is newer.
   */
  prepare(request: TransferRequest): Promise<DraftView>;
}

// Only a value that carries a revision and a wallet can be ordered and shown; anything else
// is dropped like a stale snapshot instead of breaking every view that reads it.
function isSnapshot(value: unknown): value is WalletSnapshot {
  return (
    isObject(value) &&
    typeof value.revision === 'number' &&
    Number.isFinite(value.revision) &&
    isObject(value.wallet)
  );
}

/**
 * Whether two snapshots differ in nothing but their revision. The back end writes every
 * snapshot's keys in the same order, so their texts compare.
 */
function sameContent(held: WalletSnapshot, candidate: WalletSnapshot): boolean {
  return JSON.stringify({ ...held, revision: 0 }) === JSON.stringify({ ...candidate, revision: 0 });
}

export function createWalletStore(bridge: Bridge): WalletStore {
  let held: WalletSnapshot | null = null;
  let actionEpoch = 0;
  const listeners = new Set<{ listener: SnapshotListener }>();

  function accept(candidate: unknown): WalletSnapshot | null {
    if (!isSnapshot(candidate)) return held;
    if (held !== null && !(candidate.revision > held.revision)) return held;
    if (held !== null && sameContent(held, candidate)) {
      // The back end numbers a new snapshot every tick, changed or not. One that only moves
      // the revision on is taken for the revision rule, but nothing shown depends on it, so
      // no view is woken to draw the same thing again.
      held = candidate;
      return held;
    }
    if (held !== null) {
      const lockedNow = !held.wallet.locked && candidate.wallet.locked;
      const loggedOut = held.wallet.authenticated && !candidate.wallet.authenticated;
      if (lockedNow || loggedOut) actionEpoch += 1;
    }
    held = candidate;
    const snapshot = candidate;
    for (const entry of [...listeners]) {
      if (listeners.has(entry)) entry.listener(snapshot);
    }
    return held;
  }

  async function call(command: CommandName, args?: CommandArgs): Promise<WalletSnapshot | null> {
    return accept(await bridge.invoke(command, args));
  }

  async function userAction(command: CommandName, args?: CommandArgs) {
    // Raised before the call: a prepare that started earlier must not outlive this action.
    actionEpoch += 1;
    return call(command, args);
  }

  async function fireAndForget(command: CommandName, args?: CommandArgs): Promise<void> {
    await bridge.invoke(command, args);
  }

  return {
    get: () => held,
    epoch: () => actionEpoch,
    subscribe(listener) {
      const entry = { listener };
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
    accept,
    async connect() {
      const cancel = bridge.listen('wallet-state', (payload) => {
        accept(payload);
      });
      try {
        accept(await bridge.invoke('wallet_state'));
      } catch (error) {
        cancel();
        throw error;
      }
      return cancel;
    },

    create: (password) => userAction('wallet_create', { password }),
    import: (password) => userAction('wallet_import', { password }),
    unlock: (password) => userAction('wallet_unlock', { password }),
    lock: () => userAction('wallet_lock'),
    login(accessCode) {
      const code = (accessCode ?? '').trim();
      return userAction('wallet_login', code === '' ? {} : { accessCode: code });
    },

    state: () => call('wallet_state'),
    export: () => call('wallet_export'),
    refresh: () => call('wallet_refresh'),
    cancelDraft: (draftId) => call('wallet_cancel_draft', { draftId }),
    confirm: (draftId) => call('wallet_confirm', { draftId }),

    activity: () => fireAndForget('wallet_activity'),
    copyAddress: () => fireAndForget('wallet_copy_address'),
    openExplorer: (operationId) => fireAndForget('wallet_open_explorer', { operationId }),

    async prepare({ recipient, amount }) {
      const before = actionEpoch;
      const reply = await bridge.invoke('wallet_prepare', {
        input: { kind: 'private', recipient, amount },
      });
      const now = accept(isObject(reply) ? reply.state : undefined);
      if (
        actionEpoch !== before ||
        now === null ||
        !now.wallet.authenticated ||
        now.wallet.locked
      ) {
        throw codeError('STALE_ACTION');
      }
      if (!isObject(reply) || !isObject(reply.draft)) {
        throw new Error('prepare reply without draft');
      }
      return reply.draft as unknown as DraftView;
    },
  };
}
