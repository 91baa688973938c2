import { describe, expect, it, vi } from 'vitest';
import type { CommandName } from '../bridge/bridge';
import { errorCode } from '../bridge/errors';
import { deferred, FakeBridge } from '../bridge/fake';
import type { OperationV, WalletSnapshot, WalletView } from '../bridge/types';
import { failureOf } from '../test/failure';
import { snapshot } from '../test/snapshots';
import { createWalletStore, type WalletStore } from './walletStore';

// Snapshots whose content moves on with their revision, so that each newer one is news.
function numbered(revision: number, wallet: Partial<WalletView> = {}) {
  return { ...snapshot(revision, wallet), lastSyncAt: 1_000 * revision };
}

const kOperation: OperationV = {
  operationId: 'op-1',
  direction: 'outgoing',
  from: '0x52908400098527886e0f7030069857d2e4169ee7',
  recipient: '0x8ba1f109551bD432803012645Ac136ddd64DBA72',
  amount: '5',
  status: 'submitted',
  createdAt: '2026-12-12T09:30:00Z',
  transactionHash: null,
  failureCode: null,
};

function withOperations(held: WalletSnapshot, operations: OperationV[]): WalletSnapshot {
  return { ...held, wallet: { ...held.wallet, orvex: { ...held.wallet.orvex, operations } } };
}

function setup() {
  const bridge = new FakeBridge();
  const store = createWalletStore(bridge);
  const seen = vi.fn();
  store.subscribe((s) => seen(s.revision));
  return { bridge, store, seen };
}

describe('revision rule', () => {
  it('takes the first snapshot whatever its revision, then only strictly newer ones', () => {
    const { store, seen } = setup();
    expect(store.get()).toBeNull();
    for (const revision of [9, 9, 8, 0, 10, 10]) store.accept(numbered(revision));
    expect(store.get()?.revision).toBe(10);
    expect(seen.mock.calls).toEqual([[9], [10]]);
  });

  it('keeps an event of revision 7 over a later command reply of revision 6', async () => {
    const { bridge, store, seen } = setup();
    bridge.on('wallet_state', () => numbered(5));
    await store.connect();
    const reply = deferred();
    bridge.on('wallet_refresh', () => reply.promise);
    const refreshing = store.refresh();
    bridge.emit('wallet-state', numbered(7));
    reply.resolve(numbered(6));
    await expect(refreshing).resolves.toMatchObject({ revision: 7 });
    expect(seen.mock.calls).toEqual([[5], [7]]);
  });

  it.each([
    ['nothing', null],
    ['an empty object', {}],
    ['a text revision', { revision: '8', wallet: {} }],
    ['no wallet', { revision: 8 }],
    ['an endless revision', { revision: Infinity, wallet: {} }],
  ])('drops %s', (_case, value) => {
    const { store, seen } = setup();
    store.accept(snapshot(3));
    expect(store.accept(value)?.revision).toBe(3);
    expect(seen.mock.calls).toEqual([[3]]);
  });

  it.each([
    ['the same content', (held: WalletSnapshot) => held, false],
    ['the same content in a copy', (held: WalletSnapshot) => JSON.parse(JSON.stringify(held)), false],
    ['a new synchronisation time', (held: WalletSnapshot) => ({ ...held, lastSyncAt: 5 }), true],
    ['a synchronisation error', (held: WalletSnapshot) => ({ ...held, syncError: 'API_UNAVAILABLE' }), true],
    ['a changed operation status', (held: WalletSnapshot) => withOperations(held, [{ ...kOperation, status: 'confirmed' }]), true],
    ['one more operation', (held: WalletSnapshot) => withOperations(held, [kOperation, { ...kOperation, operationId: 'op-2' }]), true],
    ['a field the interface does not read', (held: WalletSnapshot) => ({ ...held, wallet: { ...held.wallet, extra: 1 } }), true],
    ['a field left out', (held: WalletSnapshot) => ({ ...held, syncError: undefined }), true],
  ])('a newer snapshot with %s notifies only when something besides the revision changed', (_case, change, notifies) => {
    const { store, seen } = setup();
    const held = withOperations(snapshot(4), [kOperation]);
    store.accept(held);
    const candidate = { ...change(held), revision: 5 };
    expect(store.accept(candidate)).toBe(candidate);
    expect(seen.mock.calls).toEqual(notifies ? [[4], [5]] : [[4]]);
    // The revision moved on either way: a snapshot numbered 5 is no longer news.
    expect(store.accept(numbered(5))?.revision).toBe(5);
    expect(store.get()).toBe(candidate);
  });

  it('notifies subscribers in the order they subscribed, and no longer after removal', () => {
    const { store } = setup();
    const order: string[] = [];
    store.subscribe(() => order.push('a'));
    const remove = store.subscribe(() => order.push('b'));
    store.accept(numbered(1));
    remove();
    store.accept(numbered(2));
    expect(order).toEqual(['a', 'b', 'a']);
  });
});

describe('action epoch', () => {
  const unlocked: Partial<WalletView> = { locked: false, authenticated: true };
  it.each<[string, Partial<WalletView>, Partial<WalletView>, number]>([
    ['unlocked to locked', unlocked, { locked: true, authenticated: true }, 1],
    ['authenticated to logged out', unlocked, { locked: false, authenticated: false }, 1],
    ['locked and logged out at once', unlocked, { locked: true, authenticated: false }, 1],
    ['locked to locked', { locked: true }, { locked: true }, 0],
    ['locked to unlocked', { locked: true, authenticated: false }, unlocked, 0],
    ['logged out to authenticated', { authenticated: false }, unlocked, 0],
  ])('%s adds %i', (_case, before, after, delta) => {
    const { store } = setup();
    store.accept(snapshot(1, before));
    const epoch = store.epoch();
    store.accept(snapshot(2, after));
    expect(store.epoch() - epoch).toBe(delta);
  });

  it('is not raised by a first snapshot or by a dropped one', () => {
    const { store } = setup();
    store.accept(snapshot(5, { locked: true }));
    store.accept(snapshot(3, { locked: false }));
    store.accept(snapshot(4, { locked: true }));
    expect(store.epoch()).toBe(0);
  });
});

type Call = (store: WalletStore) => Promise<unknown>;

describe('commands', () => {
  it.each<[string, Call, CommandName, object]>([
    ['create', (s) => s.create('correct horse battery'), 'wallet_create', { password: 'correct horse battery' }],
    ['import', (s) => s.import('correct horse battery'), 'wallet_import', { password: 'correct horse battery' }],
    ['unlock', (s) => s.unlock('pw'), 'wallet_unlock', { password: 'pw' }],
    ['lock', (s) => s.lock(), 'wallet_lock', {}],
    ['login', (s) => s.login('code'), 'wallet_login', { accessCode: 'code' }],
  ])('%s raises the epoch before it calls, then takes the reply', async (_case, call, command, args) => {
    const { bridge, store } = setup();
    store.accept(snapshot(1));
    let epochDuringCall = -1;
    bridge.on(command, () => {
      epochDuringCall = store.epoch();
      return snapshot(2);
    });
    await call(store);
    expect(epochDuringCall).toBe(1);
    expect(bridge.calls).toEqual([{ command, args }]);
    expect(store.get()?.revision).toBe(2);
  });

  it.each<[string, Call, CommandName, object]>([
    ['state', (s) => s.state(), 'wallet_state', {}],
    ['export', (s) => s.export(), 'wallet_export', {}],
    ['refresh', (s) => s.refresh(), 'wallet_refresh', {}],
    ['cancel draft', (s) => s.cancelDraft('d-1'), 'wallet_cancel_draft', { draftId: 'd-1' }],
    ['confirm', (s) => s.confirm('d-1'), 'wallet_confirm', { draftId: 'd-1' }],
  ])('%s takes the reply and leaves the epoch', async (_case, call, command, args) => {
    const { bridge, store } = setup();
    bridge.on(command, () => snapshot(4));
    await call(store);
    expect(bridge.calls).toEqual([{ command, args }]);
    expect(store.get()?.revision).toBe(4);
    expect(store.epoch()).toBe(0);
  });

  it.each<[string, Call, CommandName, object]>([
    ['activity', (s) => s.activity(), 'wallet_activity', {}],
    ['copy address', (s) => s.copyAddress(), 'wallet_copy_address', {}],
    ['open explorer', (s) => s.openExplorer('op-1'), 'wallet_open_explorer', { operationId: 'op-1' }],
  ])('%s takes nothing from its reply', async (_case, call, command, args) => {
    const { bridge, store } = setup();
    bridge.on(command, () => snapshot(4));
    await call(store);
    expect(bridge.calls).toEqual([{ command, args }]);
    expect(store.get()).toBeNull();
  });

  it.each([
    ['  ab-12  ', { accessCode: 'ab-12' }],
    ['', {}],
    [' \t\n ', {}],
    [undefined, {}],
  ])('log-in with %j sends %j', async (typed, args) => {
    const { bridge, store } = setup();
    bridge.on('wallet_login', () => snapshot(1));
    await store.login(typed);
    expect(bridge.calls[0].args).toEqual(args);
  });

  it('passes a failure on with its code and keeps the held snapshot', async () => {
    const { bridge, store } = setup();
    store.accept(snapshot(1));
    bridge.on('wallet_unlock', () => Promise.reject({ code: 'invalid keystore or password' }));
    expect(errorCode(await failureOf(store.unlock('wrong password')))).toBe('invalid keystore or password');
    expect(store.get()?.revision).toBe(1);
  });
});

describe('prepare', () => {
  const draft = { draftId: 'd-1', recipient: '0xabc', amount: '1.5', expiresAt: 1_700_000_060_000 };

  it('sends a private transfer without a group and returns the draft', async () => {
    const { bridge, store } = setup();
    store.accept(snapshot(1));
    bridge.on('wallet_prepare', () => ({ state: snapshot(2), draft }));
    await expect(store.prepare({ recipient: '0xabc', amount: '1.5' })).resolves.toEqual(draft);
    expect(bridge.calls[0].args).toEqual({ input: { kind: 'private', recipient: '0xabc', amount: '1.5' } });
    expect(store.get()?.revision).toBe(2);
  });

  it('fails with STALE_ACTION when the wallet locked while it was in flight, though its reply is newer', async () => {
    const { bridge, store } = setup();
    store.accept(snapshot(1));
    const reply = deferred();
    bridge.on('wallet_prepare', () => reply.promise);
    const preparing = store.prepare({ recipient: '0xabc', amount: '1.5' });
    bridge.listen('wallet-state', store.accept);
    bridge.emit('wallet-state', snapshot(2, { locked: true, authenticated: false }));
    bridge.emit('wallet-state', snapshot(3));
    reply.resolve({ state: snapshot(4), draft });
    expect(errorCode(await failureOf(preparing))).toBe('STALE_ACTION');
    expect(store.get()?.revision).toBe(4);
  });

  it.each<[string, Partial<WalletView>]>([
    ['logged out', { authenticated: false }],
    ['locked', { locked: true }],
  ])('fails with STALE_ACTION when the held state is %s', async (_case, wallet) => {
    const { bridge, store } = setup();
    bridge.on('wallet_prepare', () => ({ state: snapshot(1, wallet), draft }));
    expect(errorCode(await failureOf(store.prepare({ recipient: '0xabc', amount: '1' })))).toBe('STALE_ACTION');
  });

  it('fails with STALE_ACTION when a user action started while it was in flight', async () => {
    const { bridge, store } = setup();
    store.accept(snapshot(1));
    const reply = deferred();
    bridge.on('wallet_prepare', () => reply.promise).on('wallet_login', () => snapshot(2));
    const preparing = store.prepare({ recipient: '0xabc', amount: '1' });
    await store.login('');
    reply.resolve({ state: snapshot(3), draft });
    expect(errorCode(await failureOf(preparing))).toBe('STALE_ACTION');
  });
});

describe('connect', () => {
  it('listens before it fetches, and takes events until cancelled', async () => {
    const { bridge, store, seen } = setup();
    bridge.on('wallet_state', () => {
      expect(bridge.listenerCount('wallet-state')).toBe(1);
      return numbered(1);
    });
    const cancel = await store.connect();
    bridge.emit('wallet-state', numbered(2));
    cancel();
    bridge.emit('wallet-state', numbered(3));
    expect(seen.mock.calls).toEqual([[1], [2]]);
    expect(bridge.listenerCount('wallet-state')).toBe(0);
  });

  it('cancels its subscription and passes the failure on when the fetch fails', async () => {
    const { bridge, store } = setup();
    bridge.on('wallet_state', () => Promise.reject({ code: 'CORE_UNAVAILABLE' }));
    expect(errorCode(await failureOf(store.connect()))).toBe('CORE_UNAVAILABLE');
    expect(bridge.listenerCount('wallet-state')).toBe(0);
    expect(store.get()).toBeNull();
  });
});
