import { describe, expect, it, vi } from 'vitest';
import { failureOf } from '../test/failure';
import { createWebKitBridge, kEmitFunctionName, kMessageHandlerName, type BridgeHost } from './bridge';
import { errorCode } from './errors';

function hostReplying(reply: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(reply);
  const host: BridgeHost = { webkit: { messageHandlers: { [kMessageHandlerName]: { postMessage } } } };
  return { host, postMessage };
}

describe('commands', () => {
  it('sends the command and its present arguments as JSON text', async () => {
    const { host, postMessage } = hostReplying(async () => '{"ok":true,"value":null}');
    const bridge = createWebKitBridge(host);
    await bridge.invoke('wallet_login', { accessCode: undefined, other: 'x' });
    await bridge.invoke('wallet_state');
    expect(postMessage.mock.calls.map(([message]) => JSON.parse(message))).toEqual([
      { command: 'wallet_login', args: { other: 'x' } },
      { command: 'wallet_state', args: {} },
    ]);
  });

  it('resolves with the value of a successful reply', async () => {
    const { host } = hostReplying(async () => '{"ok":true,"value":{"revision":3,"wallet":{}}}');
    await expect(createWebKitBridge(host).invoke('wallet_state')).resolves.toEqual({ revision: 3, wallet: {} });
  });

  it.each([
    ['an error payload', async () => '{"ok":false,"error":{"code":"LOCKED"}}', 'LOCKED'],
    ['a signer text as code', async () => '{"ok":false,"error":{"code":"invalid keystore or password"}}', 'invalid keystore or password'],
    ['an argument error of the shell', async () => '{"ok":false,"error":"invalid args `input`"}', 'UNKNOWN_ERROR'],
    ['a reply that is not text', async () => ({ ok: true, value: 1 }), 'UNKNOWN_ERROR'],
    ['a reply that is not JSON', async () => 'oops', 'UNKNOWN_ERROR'],
    ['a reply in another shape', async () => '{"value":1}', 'UNKNOWN_ERROR'],
    ['a rejected message', async () => Promise.reject(new Error('handler failed')), 'UNKNOWN_ERROR'],
  ])('fails with %s as code %j', async (_case, reply, code) => {
    const { host } = hostReplying(reply);
    expect(errorCode(await failureOf(createWebKitBridge(host).invoke('wallet_unlock', { password: 'p' })))).toBe(code);
  });

  it('fails without a code when the page has no way to the back end', async () => {
    const bridge = createWebKitBridge({});
    expect(errorCode(await failureOf(bridge.invoke('wallet_state')))).toBe('UNKNOWN_ERROR');
  });
});

describe('events', () => {
  it('delivers parsed payloads to the listeners of that event until they cancel', () => {
    const host: BridgeHost = {};
    const bridge = createWebKitBridge(host);
    const wallet = vi.fn();
    const updater = vi.fn();
    const cancelWallet = bridge.listen('wallet-state', wallet);
    bridge.listen('updater-state', updater);

    const emit = host[kEmitFunctionName]!;
    emit('wallet-state', '{"revision":1}');
    emit('updater-state', '{"status":"idle"}');
    cancelWallet();
    emit('wallet-state', '{"revision":2}');

    expect(wallet.mock.calls).toEqual([[{ revision: 1 }]]);
    expect(updater.mock.calls).toEqual([[{ status: 'idle' }]]);
  });

  it.each([
    ['a payload that is not JSON', 'wallet-state', '{revision'],
    ['a payload that is not text', 'wallet-state', { revision: 1 }],
    ['an event name that is not text', 7, '{}'],
    ['an event nobody listens to', 'other-event', '{}'],
  ])('drops %s', (_case, event, payload) => {
    const host: BridgeHost = {};
    const bridge = createWebKitBridge(host);
    const wallet = vi.fn();
    bridge.listen('wallet-state', wallet);
    expect(() => host[kEmitFunctionName]!(event, payload)).not.toThrow();
    expect(wallet).not.toHaveBeenCalled();
  });

  it('does not call a listener that an earlier listener cancelled during the same delivery', () => {
    const host: BridgeHost = {};
    const bridge = createWebKitBridge(host);
    const second = vi.fn();
    bridge.listen('wallet-state', () => cancelSecond());
    const cancelSecond = bridge.listen('wallet-state', second);
    host[kEmitFunctionName]!('wallet-state', '{}');
    expect(second).not.toHaveBeenCalled();
  });
});

describe('error reader', () => {
  it.each([
    [{ code: 'STALE_TICKET' }, 'STALE_TICKET'],
    [{ code: '' }, ''],
    [{ code: 12 }, 'UNKNOWN_ERROR'],
    [{ message: 'LOCKED' }, 'UNKNOWN_ERROR'],
    ['LOCKED', 'UNKNOWN_ERROR'],
    [new Error('LOCKED'), 'UNKNOWN_ERROR'],
    [null, 'UNKNOWN_ERROR'],
    [undefined, 'UNKNOWN_ERROR'],
  ])('reads %j as %j', (error, code) => {
    expect(errorCode(error)).toBe(code);
  });
});
