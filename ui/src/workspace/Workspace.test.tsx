import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { options, type VNode } from 'preact';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { Root } from '../app/Root';
import { deferred, FakeBridge } from '../bridge/fake';
import type { DraftView, OperationV, OrvexView, WalletView } from '../bridge/types';
import { createWalletStore } from '../store/walletStore';
import { snapshot } from '../test/snapshots';

const kPeer = '0x8ba1f109551bD432803012645Ac136ddd64DBA72';
const kHash = '0x9f2c8a41d0b7e6f5a4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a29180f7e6d5';

function op(overrides: Partial<OperationV> = {}): OperationV {
  return {
    operationId: 'op-1',
    direction: 'incoming',
    from: kPeer,
    recipient: '0x52908400098527886e0f7030069857d2e4169ee7',
    amount: '12345',
    status: 'confirmed',
    createdAt: '2026-12-12T09:30:00Z',
    transactionHash: kHash,
    failureCode: null,
    ...overrides,
  };
}

function orvex(overrides: Partial<OrvexView> = {}): OrvexView {
  return { ready: true, balance: '1875000', legacyPending: false, operations: [], ...overrides };
}

function backend(wallet: Partial<WalletView> = {}) {
  const bridge = new FakeBridge();
  let revision = 1;
  let current: Partial<WalletView> = { orvex: orvex(), ...wallet };
  const next = (changes: Partial<WalletView> = {}) => {
    current = { ...current, ...changes };
    return snapshot(++revision, current);
  };
  bridge.on('wallet_state', () => snapshot(1, current));
  bridge.on('wallet_activity', () => null);
  bridge.on('wallet_cancel_draft', () => next());
  return { bridge, next };
}

function draft(secondsLeft: number, overrides: Partial<DraftView> = {}): DraftView {
  return { draftId: 'draft-1', recipient: kPeer, amount: '12.5', expiresAt: Date.now() + secondsLeft * 1000, ...overrides };
}

async function start(bridge: FakeBridge) {
  render(<Root bridge={bridge} />);
  await screen.findByRole('heading', { name: 'Баланс' });
}

const sendButton = () => screen.getByRole('button', { name: 'Отправить' }) as HTMLButtonElement;

function type(label: string, value: string) {
  fireEvent.input(screen.getByLabelText(label), { target: { value } });
}

async function openConfirmation(bridge: FakeBridge, next: () => unknown, offered: DraftView) {
  bridge.on('wallet_prepare', () => ({ state: next(), draft: offered }));
  await start(bridge);
  fireEvent.click(sendButton());
  type('Получатель', ` ${kPeer} `);
  type('Сумма', '12,5');
  fireEvent.click(screen.getByRole('button', { name: 'Далее' }));
  await screen.findByRole('heading', { name: 'Проверьте перевод' });
}

describe('send button', () => {
  it.each([
    ['an operation is pending', { orvex: orvex({ operations: [op({ status: 'submitted' })] }) }],
    ['a transfer of the former version is unfinished', { orvex: orvex({ legacyPending: true }) }],
    ['the storage is blocked', { storageBlocked: true }],
    ['the balance is not known', { orvex: orvex({ balance: null }) }],
    ['the token state is not ready', { orvex: orvex({ ready: false }) }],
  ])('is disabled while %s', async (_case, wallet) => {
    const { bridge } = backend(wallet);
    await start(bridge);
    expect(sendButton().disabled).toBe(true);
  });

  it('is enabled for a ready wallet whose operations are all final', async () => {
    const { bridge } = backend({ orvex: orvex({ operations: [op(), op({ operationId: 'op-2', status: 'failed' })] }) });
    await start(bridge);
    expect(sendButton().disabled).toBe(false);
  });
});

describe('send form', () => {
  it.each([
    ['1,5', '1.5'],
    ['1,2345', '1.2345'],
    ['007', '007'],
    [' 2.50 ', '2.50'],
  ])('sends the amount %j as %j with the trimmed recipient', async (typed, sent) => {
    const { bridge, next } = backend();
    bridge.on('wallet_prepare', () => ({ state: next(), draft: draft(60) }));
    await start(bridge);
    fireEvent.click(sendButton());
    type('Получатель', `  ${kPeer} `);
    type('Сумма', typed);
    fireEvent.click(screen.getByRole('button', { name: 'Далее' }));
    await screen.findByRole('heading', { name: 'Проверьте перевод' });
    expect(bridge.callsOf('wallet_prepare')[0].args).toEqual({ input: { kind: 'private', recipient: kPeer, amount: sent } });
  });

  it.each(['1,23456', '0,0000', ',5', '1,5,3', '', '-1'])('refuses the amount %j without a call', async (typed) => {
    const { bridge } = backend();
    await start(bridge);
    fireEvent.click(sendButton());
    type('Получатель', kPeer);
    type('Сумма', typed);
    fireEvent.click(screen.getByRole('button', { name: 'Далее' }));
    expect(screen.getByRole('alert').textContent).toBe('Введите положительную сумму с точностью до 4 знаков.');
    expect(bridge.callsOf('wallet_prepare')).toEqual([]);
  });

  it('offers the whole balance, and prepares once however often "Далее" is pressed', async () => {
    const { bridge, next } = backend();
    const reply = deferred();
    bridge.on('wallet_prepare', () => reply.promise);
    await start(bridge);
    fireEvent.click(sendButton());
    expect(screen.getByText(/Доступно: 187,5 V/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Макс.' }));
    expect((screen.getByLabelText('Сумма') as HTMLInputElement).value).toBe('187,5');
    type('Получатель', kPeer);
    const nextButton = screen.getByRole('button', { name: 'Далее' });
    fireEvent.click(nextButton);
    fireEvent.click(nextButton);
    expect(bridge.callsOf('wallet_prepare')).toHaveLength(1);
    expect(bridge.callsOf('wallet_prepare')[0].args).toEqual({ input: { kind: 'private', recipient: kPeer, amount: '187.5' } });
    await screen.findByRole('button', { name: 'Проверка…' });
    reply.resolve({ state: next(), draft: draft(60) });
    await screen.findByRole('heading', { name: 'Проверьте перевод' });
  });

  it('shows the workspace text of a refused recipient and keeps the form', async () => {
    const { bridge } = backend();
    bridge.on('wallet_prepare', () => Promise.reject({ code: 'RECIPIENT_FORBIDDEN' }));
    await start(bridge);
    fireEvent.click(sendButton());
    type('Получатель', kPeer);
    type('Сумма', '1');
    fireEvent.click(screen.getByRole('button', { name: 'Далее' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Этот адрес не может получать V. Сверьте адрес с получателем.');
    expect(screen.getByRole('heading', { name: 'Отправить V' })).toBeTruthy();
  });
});

describe('confirmation', () => {
  // The countdown reads the wall clock; it stands still here so that a slow run cannot turn
  // 90 seconds into 89 between building the draft and reading the screen.
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-01T09:00:00Z'));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    [90, '100%', 'Подтвердите в течение 90 сек.'],
    [30, '50%', 'Подтвердите в течение 30 сек.'],
  ])('with %i seconds left fills the bar to %s', async (seconds, width, text) => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(seconds));
    expect(screen.getByRole('timer').textContent).toBe(text);
    expect((document.querySelector('.countdown-bar') as HTMLElement).style.width).toBe(width);
    expect((screen.getByRole('button', { name: 'Подтвердить' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText('12,5 V')).toBeTruthy();
    expect(screen.getByText(kPeer)).toBeTruthy();
  });

  it('at 0 seconds hides the bar, says so and disables the confirmation', async () => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(-1));
    expect(screen.getByRole('alert').textContent).toBe(
      'Время подтверждения истекло. Нажмите «Изменить» и проверьте перевод заново.',
    );
    expect(document.querySelector('.countdown-bar')).toBeNull();
    expect((screen.getByRole('button', { name: 'Подтвердить' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['succeeds', () => null],
    ['fails', () => Promise.reject({ code: 'API_UNAVAILABLE' })],
  ])('closing cancels the draft on the back end first, and closes when the cancellation %s', async (_case, cancel) => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60));
    const held = deferred();
    bridge.on('wallet_cancel_draft', () => held.promise.then(cancel));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(bridge.callsOf('wallet_cancel_draft')).toEqual([{ command: 'wallet_cancel_draft', args: { draftId: 'draft-1' } }]);
    expect(screen.getByRole('dialog')).toBeTruthy();
    held.resolve(next());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('"Изменить" cancels the draft and brings the form back as it was', async () => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60));
    fireEvent.click(screen.getByRole('button', { name: 'Изменить' }));
    await screen.findByRole('heading', { name: 'Отправить V' });
    expect(bridge.callsOf('wallet_cancel_draft')).toHaveLength(1);
    expect((screen.getByLabelText('Получатель') as HTMLInputElement).value).toBe(` ${kPeer} `);
    expect((screen.getByLabelText('Сумма') as HTMLInputElement).value).toBe('12,5');
  });

  it('returns to the form with the general text when the draft expired', async () => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60));
    bridge.on('wallet_confirm', () => Promise.reject({ code: 'DRAFT_EXPIRED' }));
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    await screen.findByRole('heading', { name: 'Отправить V' });
    expect(screen.getByRole('alert').textContent).toBe('Время подтверждения истекло. Подготовьте перевод снова.');
  });

  it('stays on the confirmation with the workspace text when the draft is not found', async () => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60));
    bridge.on('wallet_confirm', () => Promise.reject({ code: 'DRAFT_NOT_FOUND' }));
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Черновик перевода истёк. Подготовьте перевод заново.');
    expect(screen.getByRole('heading', { name: 'Проверьте перевод' })).toBeTruthy();
  });

  it('turns into the receipt, which checks until a snapshot lists the transfer', async () => {
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60, { draftId: 'op-new' }));
    bridge.on('wallet_confirm', () => next());
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    await screen.findByRole('heading', { name: 'Операция' });
    expect(bridge.callsOf('wallet_confirm')[0].args).toEqual({ draftId: 'op-new' });
    expect(within(screen.getByRole('dialog')).getByRole('status').textContent).toBe('Проверка…');

    const sent = op({ operationId: 'op-new', direction: 'outgoing', recipient: kPeer, amount: '125000', status: 'submitted', transactionHash: null });
    act(() => bridge.emit('wallet-state', next({ orvex: orvex({ operations: [sent] }) })));
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText('Ожидает подтверждения')).toBeTruthy();
    expect(dialog.getByText('\u221212,5 V')).toBeTruthy();
    expect(dialog.getByText('Номер операции')).toBeTruthy();
    expect(dialog.queryByRole('button', { name: 'Открыть в Blockscout' })).toBeNull();

    act(() => bridge.emit('wallet-state', next({ orvex: orvex({ operations: [{ ...sent, status: 'confirmed', transactionHash: kHash }] }) })));
    expect(dialog.getByText('Подтверждён')).toBeTruthy();
    expect(dialog.getByText(kHash)).toBeTruthy();
    expect(dialog.getByRole('button', { name: 'Открыть в Blockscout' })).toBeTruthy();
  });
});

describe('operations', () => {
  const operations = [
    op({ operationId: 'op-1', direction: 'incoming', from: kPeer, amount: '12345' }),
    op({ operationId: 'op-2', direction: 'outgoing', recipient: '0x000000000000000000000000000000000000dEaD', amount: '5', status: 'failed', failureCode: 'INSUFFICIENT_FUNDS', transactionHash: null }),
    op({ operationId: 'op-3', direction: 'outgoing', recipient: kPeer, amount: '10000', transactionHash: null }),
  ];

  it('hides the amounts of the list while the receipt still shows its own', async () => {
    const { bridge } = backend({ orvex: orvex({ operations }) });
    await start(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Скрыть сумму баланса' }));
    expect(screen.getByText('••••••')).toBeTruthy();
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((row) => row.querySelector('.op-amount')!.textContent)).toEqual(['+•••• V', '\u2212•••• V', '\u2212•••• V']);
    fireEvent.click(within(rows[0]).getByRole('button'));
    expect(within(screen.getByRole('dialog')).getByText('+1,2345 V')).toBeTruthy();
  });

  it('shows the failure of a failed transfer and no explorer link', async () => {
    const { bridge } = backend({ orvex: orvex({ operations }) });
    await start(bridge);
    fireEvent.click(within(screen.getAllByRole('listitem')[1]).getByRole('button'));
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText('На балансе недостаточно V.')).toBeTruthy();
    expect(dialog.getByText('Не выполнен')).toBeTruthy();
    expect(dialog.queryByRole('button', { name: 'Открыть в Blockscout' })).toBeNull();
  });

  it('confirmed without a hash offers no explorer link; with one it opens the explorer', async () => {
    const { bridge } = backend({ orvex: orvex({ operations }) });
    bridge.on('wallet_open_explorer', () => null);
    await start(bridge);
    fireEvent.click(within(screen.getAllByRole('listitem')[2]).getByRole('button'));
    expect(screen.queryByRole('button', { name: 'Открыть в Blockscout' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    fireEvent.click(within(screen.getAllByRole('listitem')[0]).getByRole('button'));
    fireEvent.click(screen.getByRole('button', { name: 'Открыть в Blockscout' }));
    expect(bridge.callsOf('wallet_open_explorer')[0].args).toEqual({ operationId: 'op-1' });
  });

  it('filters by direction and finds a hash typed in capitals', async () => {
    const { bridge } = backend({ orvex: orvex({ operations }) });
    await start(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Все операции' }));
    await screen.findByRole('heading', { name: 'Операции' });
    expect(screen.getByRole('button', { name: 'Все (3)' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Исходящие' }));
    expect(screen.getAllByRole('listitem')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Все (3)' }));
    type('Поиск по операциям', ' 9F2C8A41 ');
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(screen.getByText('Входящий перевод')).toBeTruthy();

    type('Поиск по операциям', 'DEAD');
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Входящие' }));
    expect(screen.getByText('Ничего не найдено.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Очистить поиск' }));
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });

  it('counts pending operations in the menu and explains the wait', async () => {
    const { bridge } = backend({ orvex: orvex({ operations: [op({ status: 'queued' }), op({ operationId: 'op-2', status: 'unknown' })] }) });
    await start(bridge);
    const nav = within(screen.getByRole('navigation', { name: 'Разделы приложения' }));
    expect(nav.getByRole('button', { name: /^Операции/ }).querySelector('.pill')?.textContent).toBe('2');
    expect(screen.getByText('Перевод обрабатывается…')).toBeTruthy();
  });

  it.each([
    [true, 'Операций пока нет.'],
    [false, 'Загрузка…'],
  ])('with no operation and ready %s says %j', async (ready, text) => {
    const { bridge } = backend({ orvex: orvex({ ready }) });
    await start(bridge);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe('frame', () => {
  it('shows the alerts of the snapshot in order', async () => {
    const { bridge } = backend({ storageBlocked: true, orvex: orvex({ legacyPending: true }) });
    bridge.on('wallet_state', () => ({ ...snapshot(1, { storageBlocked: true, orvex: orvex({ legacyPending: true }) }), syncError: 'API_UNAVAILABLE' }));
    await start(bridge);
    const alerts = Array.from(document.querySelectorAll('.alert')).map((alert) => alert.textContent);
    expect(alerts).toEqual([
      'Не удалось обновить данные. Нет связи с сетью. Проверьте подключение и повторите попытку.',
      'Не удалось надёжно сохранить данные. Перезапустите приложение, не повторяя перевод.',
      'Есть незавершённый перевод прежней версии. Обратитесь к администратору.',
    ]);
    expect(screen.getByText('Нет связи с сервером')).toBeTruthy();
  });

  it('copies from the account chip and says whether it worked', async () => {
    const { bridge } = backend();
    const replies = [() => null, () => Promise.reject({ code: 'CLIPBOARD_FAILED' })];
    bridge.on('wallet_copy_address', () => replies.shift()!());
    await start(bridge);
    const copy = screen.getByRole('button', { name: 'Скопировать адрес кошелька' });
    fireEvent.click(copy);
    await screen.findByText('Скопировано');
    fireEvent.click(copy);
    await screen.findByText('Не скопировано');
  });

  it('copies in the receive dialog and shows a failure', async () => {
    const { bridge } = backend();
    bridge.on('wallet_copy_address', () => Promise.reject({ code: 'CLIPBOARD_FAILED' }));
    await start(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Получить' }));
    screen.getByRole('heading', { name: 'Получить V' });
    fireEvent.click(screen.getByRole('button', { name: 'Скопировать адрес' }));
    await screen.findByText('Не удалось скопировать адрес');
  });

  it('switches sections and marks the current one', async () => {
    const { bridge } = backend();
    await start(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Биржа' }));
    expect(screen.getByRole('heading', { name: 'Биржа' })).toBeTruthy();
    expect(screen.getByText('В разработке')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Биржа' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Портфель' }).getAttribute('aria-current')).toBeNull();
  });
});

describe('snapshots that change nothing', () => {
  // Counts the components drawn from now on, through the renderer's own hook after each one.
  function countRenders(): () => number {
    const previous = options.diffed;
    let count = 0;
    options.diffed = (vnode: VNode) => {
      if (typeof vnode.type === 'function') count += 1;
      previous?.(vnode);
    };
    onTestFinished(() => {
      options.diffed = previous;
    });
    return () => count;
  }

  it('move the held revision on without drawing anything again, while a changed one redraws', async () => {
    const { bridge, next } = backend({ orvex: orvex({ operations: [op()] }) });
    const store = createWalletStore(bridge);
    render(<Root store={store} />);
    await screen.findByRole('heading', { name: 'Баланс' });
    const renders = countRenders();

    act(() => bridge.emit('wallet-state', next()));
    act(() => bridge.emit('wallet-state', next()));
    expect(renders()).toBe(0);
    expect(store.get()?.revision).toBe(3);

    act(() => bridge.emit('wallet-state', next({ orvex: orvex({ balance: '20000', operations: [op()] }) })));
    expect(renders()).toBeGreaterThan(0);
    expect(screen.getByText('2', { selector: '.balance-value' })).toBeTruthy();
  });

  it('leave the confirmation countdown running on its own clock', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-01T09:00:00Z'));
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const { bridge, next } = backend();
    await openConfirmation(bridge, next, draft(60));
    expect(screen.getByRole('timer').textContent).toBe('Подтвердите в течение 60 сек.');
    const renders = countRenders();
    act(() => bridge.emit('wallet-state', next()));
    expect(renders()).toBe(0);

    vi.setSystemTime(new Date('2026-12-01T09:00:10Z'));
    await screen.findByText('Подтвердите в течение 50 сек.');
  });
});
