import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { deferred, FakeBridge } from '../bridge/fake';
import type { WalletView } from '../bridge/types';
import { createWalletStore } from '../store/walletStore';
import { heldTextsContaining } from '../test/reachable';
import { snapshot } from '../test/snapshots';
import { Root } from './Root';

const kNewWallet: Partial<WalletView> = { hasWallet: false, address: null, authenticated: false };
const kLocked: Partial<WalletView> = { locked: true, authenticated: false };
const kLoggedOut: Partial<WalletView> = { authenticated: false };

// A back end that starts in the given state and numbers every later snapshot above it.
function backend(wallet: Partial<WalletView>) {
  const bridge = new FakeBridge();
  let revision = 1;
  const next = (changes: Partial<WalletView> = {}) => snapshot(++revision, { ...wallet, ...changes });
  bridge.on('wallet_state', () => snapshot(1, wallet));
  bridge.on('wallet_activity', () => null);
  return { bridge, next };
}

async function start(bridge: FakeBridge, title: string) {
  render(<Root bridge={bridge} />);
  await screen.findByRole('heading', { name: title });
}

function type(label: string, value: string) {
  fireEvent.input(screen.getByLabelText(label), { target: { value } });
}

const commands = (bridge: FakeBridge) => bridge.calls.map((call) => call.command).filter((c) => c !== 'wallet_activity');

describe('create', () => {
  it.each([
    ['11 characters', 'abcdefghijk', 'Пароль должен содержать не менее 12 символов.'],
    ['more than 1,024 bytes', 'я'.repeat(513), 'Пароль слишком длинный.'],
  ])('refuses %s locally and sends nothing', async (_case, password, text) => {
    const { bridge } = backend(kNewWallet);
    await start(bridge, 'Кошелёк Orvex');
    type('Пароль', password);
    type('Повторите пароль', password);
    fireEvent.click(screen.getByRole('button', { name: 'Создать кошелёк' }));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(commands(bridge)).toEqual(['wallet_state']);
  });

  it('blocks a confirmation that differs only in a trailing blank', async () => {
    const { bridge } = backend(kNewWallet);
    await start(bridge, 'Кошелёк Orvex');
    type('Пароль', 'correct horse battery');
    type('Повторите пароль', 'correct horse battery ');
    expect(screen.getByText('Не совпадает')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Создать кошелёк' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Пароли не совпадают. Проверьте ввод.');
    expect(commands(bridge)).toEqual(['wallet_state']);
  });

  it('sends twelve four-byte characters, clears the fields and moves on to the backup', async () => {
    const { bridge, next } = backend(kNewWallet);
    const reply = deferred();
    bridge.on('wallet_create', () => reply.promise);
    await start(bridge, 'Кошелёк Orvex');
    const password = '😀'.repeat(12);
    type('Пароль', password);
    expect(screen.getByText('Допустимая длина')).toBeTruthy();
    type('Повторите пароль', password);
    expect(screen.getByText('Совпадает')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Создать кошелёк' }));

    expect(bridge.callsOf('wallet_create')).toEqual([{ command: 'wallet_create', args: { password } }]);
    const button = await screen.findByRole('button', { name: 'Создание…' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Пароль') as HTMLInputElement).value).toBe('');
    reply.resolve(next({ hasWallet: true, backupRequired: true, authenticated: false }));
    await screen.findByRole('heading', { name: 'Резервная копия' });
  });

  it('shows no banner when the back end reports a cancelled dialog', async () => {
    const { bridge } = backend(kNewWallet);
    bridge.on('wallet_create', () => Promise.reject({ code: 'DIALOG_CANCELLED' }));
    await start(bridge, 'Кошелёк Orvex');
    type('Пароль', 'correct horse battery');
    type('Повторите пароль', 'correct horse battery');
    fireEvent.click(screen.getByRole('button', { name: 'Создать кошелёк' }));
    await screen.findByRole('button', { name: 'Создать кошелёк' });
    await waitFor(() => expect((screen.getByRole('button', { name: 'Создать кошелёк' }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('lights the strength bars up to the level of the typed password', async () => {
    const { bridge } = backend(kNewWallet);
    await start(bridge, 'Кошелёк Orvex');
    const lit = () => document.querySelectorAll('.meter-bar.lit').length;
    expect(lit()).toBe(0);
    type('Пароль', 'abc');
    expect(screen.getByText('Ещё 9 симв.')).toBeTruthy();
    expect(lit()).toBe(1);
    type('Пароль', 'correcthorse42battery');
    expect(screen.getByText('Отличный пароль')).toBeTruthy();
    expect(lit()).toBe(4);
  });
});

describe('import', () => {
  it('refuses a backup password outside 12 to 1,024 bytes without a call', async () => {
    const { bridge } = backend(kNewWallet);
    await start(bridge, 'Кошелёк Orvex');
    fireEvent.click(screen.getByRole('tab', { name: 'Из файла' }));
    type('Пароль резервной копии', 'short');
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать файл и восстановить' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Проверьте длину пароля резервной копии (от 12 символов).');
    expect(commands(bridge)).toEqual(['wallet_state']);
  });

  it('says that a cancelled file choice changed nothing, and stays on onboarding', async () => {
    const { bridge } = backend(kNewWallet);
    bridge.on('wallet_import', () => Promise.reject({ code: 'DIALOG_CANCELLED' }));
    await start(bridge, 'Кошелёк Orvex');
    fireEvent.click(screen.getByRole('tab', { name: 'Из файла' }));
    type('Пароль резервной копии', 'correct horse battery');
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать файл и восстановить' }));
    const banner = await screen.findByRole('status');
    expect(banner.textContent).toBe('Выбор файла отменён. Текущее состояние не изменено.');
    expect(bridge.callsOf('wallet_import')[0].args).toEqual({ password: 'correct horse battery' });
    expect(screen.getByRole('tab', { name: 'Из файла' }).getAttribute('aria-selected')).toBe('true');

    // Switching the tab clears the banner and the typed password.
    fireEvent.click(screen.getByRole('tab', { name: 'Создать' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('reports a restored wallet on the next screen', async () => {
    const { bridge, next } = backend(kNewWallet);
    bridge.on('wallet_import', () => next({ hasWallet: true, authenticated: false }));
    await start(bridge, 'Кошелёк Orvex');
    fireEvent.click(screen.getByRole('tab', { name: 'Из файла' }));
    type('Пароль резервной копии', 'correct horse battery');
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать файл и восстановить' }));
    await screen.findByRole('heading', { name: 'Вход в сеть' });
    expect(screen.getByRole('status').textContent).toBe('Кошелёк успешно восстановлен из резервной копии.');
  });
});

describe('backup', () => {
  it.each([
    ['a cancelled save', () => Promise.reject({ code: 'DIALOG_CANCELLED' }), 'status', 'Сохранение резервной копии отменено.'],
    ['a refused folder', () => Promise.reject({ code: 'BACKUP_INSIDE_WALLET' }), 'alert', 'Выберите папку вне папки данных Orvex.'],
  ])('explains %s and stays', async (_case, reply, role, text) => {
    const { bridge } = backend({ backupRequired: true, authenticated: false });
    bridge.on('wallet_export', reply);
    await start(bridge, 'Резервная копия');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить файл' }));
    expect((await screen.findByRole(role)).textContent).toBe(text);
    expect(screen.getByRole('heading', { name: 'Резервная копия' })).toBeTruthy();
  });

  it('moves on to the log-in once the copy is saved', async () => {
    const { bridge, next } = backend({ backupRequired: true, authenticated: false });
    bridge.on('wallet_export', () => next({ backupRequired: false }));
    await start(bridge, 'Резервная копия');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить файл' }));
    await screen.findByRole('heading', { name: 'Вход в сеть' });
    expect(screen.getByRole('status').textContent).toBe('Резервная копия успешно сохранена на диск.');
  });
});

describe('unlock', () => {
  it('asks for a password before calling anything', async () => {
    const { bridge } = backend(kLocked);
    await start(bridge, 'Вход в кошелёк');
    fireEvent.click(screen.getByRole('button', { name: 'Разблокировать' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Введите пароль для разблокировки.');
    expect(commands(bridge)).toEqual(['wallet_state']);
  });

  it('shows the text of a refused password', async () => {
    const { bridge } = backend(kLocked);
    bridge.on('wallet_unlock', () => Promise.reject({ code: 'invalid keystore or password' }));
    await start(bridge, 'Вход в кошелёк');
    type('Пароль', 'wrong password');
    fireEvent.click(screen.getByRole('button', { name: 'Разблокировать' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Неверный пароль или повреждённая копия кошелька.');
    expect(bridge.callsOf('wallet_login')).toEqual([]);
  });

  it('logs in at once without a code, keeping the unlock screen up meanwhile', async () => {
    const { bridge, next } = backend(kLocked);
    const login = deferred();
    bridge.on('wallet_unlock', () => next({ locked: false }));
    bridge.on('wallet_login', () => login.promise);
    await start(bridge, 'Вход в кошелёк');
    type('Пароль', 'correct horse battery');
    fireEvent.click(screen.getByRole('button', { name: 'Показать пароль' }));
    fireEvent.click(screen.getByRole('button', { name: 'Разблокировать' }));

    await screen.findByRole('heading', { name: 'Открытие…' });
    expect(bridge.callsOf('wallet_login')).toEqual([{ command: 'wallet_login', args: {} }]);
    login.resolve(next({ locked: false, authenticated: true }));
    await screen.findByRole('heading', { name: 'Баланс' });
  });

  it('brings an unregistered notice from the automatic log-in to the log-in screen', async () => {
    const { bridge, next } = backend(kLocked);
    bridge.on('wallet_unlock', () => next({ locked: false }));
    bridge.on('wallet_login', () => Promise.reject({ code: 'WALLET_UNREGISTERED' }));
    await start(bridge, 'Вход в кошелёк');
    type('Пароль', 'correct horse battery');
    fireEvent.click(screen.getByRole('button', { name: 'Разблокировать' }));
    await screen.findByRole('heading', { name: 'Подключение к организации' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Код подключения')));
  });
});

describe('network log-in', () => {
  it('turns into the organisation connection when the wallet is unregistered', async () => {
    const { bridge } = backend(kLoggedOut);
    bridge.on('wallet_login', () => Promise.reject({ code: 'WALLET_UNREGISTERED' }));
    await start(bridge, 'Вход в сеть');
    expect(screen.getByText('Только для первого входа. Если кошелёк уже подключён, оставьте пустым.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Войти' }));

    await screen.findByRole('heading', { name: 'Подключение к организации' });
    expect(screen.getByRole('alert').textContent).toBe(
      'Введите код доступа от владельца организации. Если доступ отключён, обратитесь к владельцу.',
    );
    expect(screen.getByRole('button', { name: 'Подключиться' })).toBeTruthy();
    expect(screen.queryByText('Только для первого входа. Если кошелёк уже подключён, оставьте пустым.')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Код подключения')));

    // Typing clears the banner.
    type('Код подключения', 'A');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['blanks around a code', '  ORG-7731\t', { accessCode: 'ORG-7731' }],
    ['a code of blanks only', '   ', {}],
  ])('sends %s as the back end expects', async (_case, typed, args) => {
    const { bridge, next } = backend(kLoggedOut);
    bridge.on('wallet_login', () => next({ authenticated: true }));
    await start(bridge, 'Вход в сеть');
    type('Код подключения', typed);
    fireEvent.submit(screen.getByLabelText('Код подключения').closest('form')!);
    await screen.findByRole('heading', { name: 'Баланс' });
    expect(bridge.callsOf('wallet_login')[0].args).toEqual(args);
  });

  it('holds at most 32 characters of code', async () => {
    const { bridge } = backend(kLoggedOut);
    await start(bridge, 'Вход в сеть');
    const field = screen.getByLabelText('Код подключения') as HTMLInputElement;
    expect(field.maxLength).toBe(32);
    type('Код подключения', 'x'.repeat(40));
    expect(field.value).toBe('x'.repeat(32));
  });

  it('says nothing when the wallet locked while the log-in ran', async () => {
    const { bridge, next } = backend(kLoggedOut);
    const login = deferred();
    bridge.on('wallet_login', () => login.promise);
    await start(bridge, 'Вход в сеть');
    fireEvent.click(screen.getByRole('button', { name: 'Войти' }));
    act(() => bridge.emit('wallet-state', next({ locked: true })));
    login.reject({ code: 'LOCKED' });
    await screen.findByRole('heading', { name: 'Вход в кошелёк' });
    await waitFor(() => expect((screen.getByRole('button', { name: 'Разблокировать' }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('opens the receive dialog with the network symbol and copies from it', async () => {
    const { bridge } = backend({ ...kLoggedOut, network: { name: 'Orvex Testnet', nativeSymbol: 'ORX' } });
    bridge.on('wallet_copy_address', () => null);
    await start(bridge, 'Вход в сеть');
    const qr = screen.getByRole('button', { name: 'QR' });
    fireEvent.click(qr);
    screen.getByRole('heading', { name: 'Получить ORX' });
    expect(screen.getByRole('img', { name: 'QR-код адреса кошелька' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Скопировать адрес' }));
    await screen.findByRole('button', { name: 'Адрес скопирован' });
    expect(screen.getByRole('button', { name: 'Скопировано' })).toBeTruthy();
  });
});

describe('secrets', () => {
  const kSecret = 'Секрет-пароль-7731-x';
  const kCode = 'ORG-SECRET-7731';
  type Outcome = 'accepted' | 'refused';
  // Per flow: the wallet it starts from, the title shown, what the user types, the button,
  // the command that carries the secret, and the wallet an accepted call leads to.
  const flows = {
    create: {
      wallet: kNewWallet,
      title: 'Кошелёк Orvex',
      fields: ['Пароль', 'Повторите пароль'],
      secret: kSecret,
      button: 'Создать кошелёк',
      command: 'wallet_create',
      after: { hasWallet: true, backupRequired: true, authenticated: false },
    },
    import: {
      wallet: kNewWallet,
      title: 'Кошелёк Orvex',
      tab: 'Из файла',
      fields: ['Пароль резервной копии'],
      secret: kSecret,
      button: 'Выбрать файл и восстановить',
      command: 'wallet_import',
      after: { hasWallet: true, authenticated: false },
    },
    unlock: {
      wallet: kLocked,
      title: 'Вход в кошелёк',
      fields: ['Пароль'],
      secret: kSecret,
      button: 'Разблокировать',
      command: 'wallet_unlock',
      after: { locked: false, authenticated: false },
    },
    login: {
      wallet: kLoggedOut,
      title: 'Вход в сеть',
      fields: ['Код подключения'],
      secret: kCode,
      button: 'Войти',
      command: 'wallet_login',
      after: { authenticated: true },
    },
  } as const;
  const cases = Object.keys(flows).flatMap((flow) =>
    (['accepted', 'refused'] as Outcome[]).map((outcome) => [flow as keyof typeof flows, outcome] as const),
  );

  it.each(cases)('after %s is %s, neither the fields nor the held state keep the secret', async (name, outcome) => {
    const flow = flows[name];
    const { bridge, next } = backend(flow.wallet);
    const reply = deferred();
    bridge.on(flow.command, () => reply.promise);
    bridge.on('wallet_login', name === 'login' ? () => reply.promise : () => next({ ...flow.after, authenticated: true }));
    // The store is handed in rather than the bridge, so that the walk below sees the page's
    // state and not the fake's record of the calls.
    const store = createWalletStore(bridge);
    const { container } = render(<Root store={store} />);
    await screen.findByRole('heading', { name: flow.title });
    if ('tab' in flow) fireEvent.click(screen.getByRole('tab', { name: flow.tab }));
    for (const field of flow.fields) type(field, flow.secret);
    // The walk sees what was typed, so its silence afterwards means something.
    expect(heldTextsContaining(container, flow.secret).length).toBeGreaterThan(0);

    fireEvent.click(screen.getByRole('button', { name: flow.button }));
    expect(bridge.callsOf(flow.command)).toHaveLength(1);
    if (outcome === 'accepted') reply.resolve(next(flow.after));
    else reply.reject({ code: 'API_UNAVAILABLE' });
    await waitFor(() => expect(screen.queryByRole('button', { name: /…$/ })).toBeNull());

    for (const field of container.querySelectorAll('input')) expect(field.value).toBe('');
    expect(heldTextsContaining(container, flow.secret)).toEqual([]);
    expect(JSON.stringify(store.get())).not.toContain(flow.secret);
  });
});
