import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { render as renderNow } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, FakeBridge } from '../bridge/fake';
import type { WalletView } from '../bridge/types';
import { snapshot } from '../test/snapshots';
import { kThemeStorageKey } from '../theme';
import { kActivityIntervalMs, kCopiedResetMs, Root } from './Root';
import type { ScreenName, ScreenProps } from './screen';
import type { ScreenComponents } from './screens';

const kNames: ScreenName[] = ['starting', 'start-error', 'onboarding', 'unlock', 'backup', 'workspace', 'login'];

// Screens that only show their name and hand their props to the test.
function probes(names: ScreenName[] = kNames) {
  const seen: { props: ScreenProps | null } = { props: null };
  const components: Partial<ScreenComponents> = {};
  for (const name of names) {
    components[name] = (props: ScreenProps) => {
      seen.props = props;
      return <p data-testid="screen">{name}</p>;
    };
  }
  return { seen, components };
}

function props(seen: { props: ScreenProps | null }): ScreenProps {
  if (!seen.props) throw new Error('no screen rendered yet');
  return seen.props;
}

async function shown(name: string) {
  await waitFor(() => expect(screen.getByTestId('screen').textContent).toBe(name));
}

function connected(wallet: Partial<WalletView> = {}) {
  const bridge = new FakeBridge();
  bridge.on('wallet_state', () => snapshot(1, wallet));
  return bridge;
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('connection', () => {
  it.each([
    ['a listed code', { code: 'APP_DATA_BUSY' }, 'Профиль кошелька уже открыт в другом окне Orvex.'],
    ['an unlisted code', { code: 'CORE_UNAVAILABLE' }, 'Не удалось выполнить действие. Данные кошелька сохранены; попробуйте снова.'],
    ['no code', new Error('no bridge'), 'Не удалось запустить кошелёк. Закройте приложение и откройте его снова.'],
    ['a code without text', { code: 'DIALOG_CANCELLED' }, 'Не удалось запустить кошелёк. Закройте приложение и откройте его снова.'],
  ])('a start that fails with %s shows its text, and the retry connects again', async (_case, failure, text) => {
    const bridge = new FakeBridge();
    const first = deferred();
    bridge.on('wallet_state', () => first.promise);
    render(<Root bridge={bridge} />);
    expect(screen.getByRole('status').textContent).toContain('Запуск кошелька…');

    first.reject(failure);
    await screen.findByText(text);
    expect(bridge.listenerCount('wallet-state')).toBe(0);

    const second = deferred();
    bridge.on('wallet_state', () => second.promise);
    fireEvent.click(screen.getByRole('button', { name: 'Повторить попытку' }));
    await screen.findByText('Запуск кошелька…');
    second.resolve(snapshot(1, { hasWallet: false }));
    await screen.findByRole('heading', { name: 'Кошелёк Orvex' });
    expect(bridge.callsOf('wallet_state')).toHaveLength(2);
    expect(bridge.listenerCount('wallet-state')).toBe(1);
  });

  it('asks for the wallet state while the first render commits, before any frame or timer', () => {
    // Outside act(), which would run the deferred effects too: only what the render itself
    // starts has happened when it returns.
    const bridge = connected();
    const host = document.createElement('div');
    renderNow(<Root bridge={bridge} />, host);
    expect(bridge.calls.map((call) => call.command)).toContain('wallet_state');
    renderNow(null, host);
  });

  it('follows "wallet-state" events to the next screen', async () => {
    const bridge = connected({ locked: true, authenticated: false });
    const { components } = probes();
    render(<Root bridge={bridge} screens={components} />);
    await shown('unlock');
    act(() => bridge.emit('wallet-state', snapshot(2, { locked: false, authenticated: false })));
    await shown('login');
  });

  it('cancels its subscription when it goes away, also one that arrives afterwards', async () => {
    const bridge = connected();
    const { unmount } = render(<Root bridge={bridge} screens={probes().components} />);
    await shown('workspace');
    unmount();
    expect(bridge.listenerCount('wallet-state')).toBe(0);

    const late = deferred();
    bridge.on('wallet_state', () => late.promise);
    const second = render(<Root bridge={bridge} screens={probes().components} />);
    expect(bridge.listenerCount('wallet-state')).toBe(1);
    second.unmount();
    late.resolve(snapshot(1));
    await late.promise;
    await waitFor(() => expect(bridge.listenerCount('wallet-state')).toBe(0));
  });
});

describe('entry cards', () => {
  // Each case scripts the start and names the card's title once it is shown.
  const cases: [string, (bridge: FakeBridge) => void, string][] = [
    ['starting', (bridge) => bridge.on('wallet_state', () => deferred().promise), 'Запуск кошелька…'],
    ['start error', (bridge) => bridge.on('wallet_state', () => Promise.reject({ code: 'APP_DATA_BUSY' })), 'Не удалось открыть кошелёк'],
    ['onboarding', (bridge) => bridge.on('wallet_state', () => snapshot(1, { hasWallet: false })), 'Кошелёк Orvex'],
    ['unlock', (bridge) => bridge.on('wallet_state', () => snapshot(1, { locked: true, authenticated: false })), 'Вход в кошелёк'],
    ['backup', (bridge) => bridge.on('wallet_state', () => snapshot(1, { backupRequired: true, authenticated: false })), 'Резервная копия'],
    ['log-in', (bridge) => bridge.on('wallet_state', () => snapshot(1, { authenticated: false })), 'Вход в сеть'],
  ];
  it.each(cases)('the %s card carries the brand, the update trigger and a working theme button', async (_case, script, title) => {
    const bridge = new FakeBridge();
    script(bridge);
    render(<Root bridge={bridge} />);
    await screen.findByRole('heading', { name: title });
    const main = screen.getByRole('main');
    const card = within(main);
    expect(main.querySelector('.entry-top .brand-name')?.textContent).toBe('Orvex');
    expect(card.getByRole('button', { name: 'Обновления приложения' }).textContent).toBe('0.3.0 · Обновления');
    fireEvent.click(card.getByRole('button', { name: 'Включить светлую тему' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(card.getByRole('button', { name: 'Включить тёмную тему' })).toBeTruthy();
  });
});

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['LIGHT', 'dark'],
    [' light', 'dark'],
    ['dark', 'dark'],
    [null, 'dark'],
  ])('stored %j starts %s, and the button flips and stores it', async (stored, theme) => {
    if (stored !== null) window.localStorage.setItem(kThemeStorageKey, stored);
    const { seen, components } = probes();
    render(<Root bridge={connected()} screens={components} />);
    await shown('workspace');
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
    expect(props(seen).theme).toBe(theme);

    const flipped = theme === 'dark' ? 'light' : 'dark';
    act(() => props(seen).toggleTheme());
    expect(document.documentElement.getAttribute('data-theme')).toBe(flipped);
    expect(window.localStorage.getItem(kThemeStorageKey)).toBe(flipped);
  });

  it('is dark when the storage cannot be read, and still flips when it cannot be written', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage disabled');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('storage disabled');
    });
    const { seen, components } = probes();
    render(<Root bridge={connected()} screens={components} />);
    await shown('workspace');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    act(() => props(seen).toggleTheme());
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('activity reporter', () => {
  it('reports once per interval while the wallet is open, and not while it is locked', async () => {
    let clock = 1_000;
    const bridge = connected({ locked: false });
    bridge.on('wallet_activity', () => Promise.reject({ code: 'LOCKED' }));
    render(<Root bridge={bridge} screens={probes().components} now={() => clock} />);
    await shown('workspace');

    for (let i = 0; i < 30; i++) {
      fireEvent.keyDown(document.body, { key: 'a' });
      clock += 100;
    }
    expect(bridge.callsOf('wallet_activity')).toHaveLength(1);
    clock = 1_000 + kActivityIntervalMs;
    fireEvent.pointerDown(document.body);
    expect(bridge.callsOf('wallet_activity')).toHaveLength(2);

    act(() => bridge.emit('wallet-state', snapshot(2, { locked: true, authenticated: false })));
    await shown('unlock');
    clock += 10 * kActivityIntervalMs;
    fireEvent.keyDown(document.body, { key: 'a' });
    fireEvent.pointerDown(document.body);
    expect(bridge.callsOf('wallet_activity')).toHaveLength(2);
  });

  it('reports nothing without a wallet', async () => {
    const bridge = connected({ hasWallet: false, locked: false });
    render(<Root bridge={bridge} screens={probes().components} now={() => 0} />);
    await shown('onboarding');
    fireEvent.keyDown(document.body, { key: 'a' });
    expect(bridge.callsOf('wallet_activity')).toHaveLength(0);
  });
});

describe('shared actions', () => {
  it('lets a lock replace a running action, refuses a second lock and a refresh meanwhile', async () => {
    const bridge = connected({ authenticated: false });
    const lockReply = deferred();
    bridge.on('wallet_lock', () => lockReply.promise).on('wallet_refresh', () => snapshot(9));
    const { seen, components } = probes();
    render(<Root bridge={bridge} screens={components} />);
    await shown('login');

    const login = deferred<void>();
    let loginRan: Promise<boolean> = Promise.resolve(false);
    act(() => {
      loginRan = props(seen).runBusy('login', () => login.promise);
    });
    expect(props(seen).busy).toBe('login');
    await act(async () => {
      expect(await props(seen).runBusy('unlock', async () => {})).toBe(false);
    });

    act(() => void props(seen).lock());
    expect(props(seen).busy).toBe('lock');
    act(() => void props(seen).lock());
    act(() => void props(seen).refresh());
    expect(bridge.callsOf('wallet_lock')).toHaveLength(1);
    expect(bridge.callsOf('wallet_refresh')).toHaveLength(0);

    // The replaced action ending does not clear the lock's busy action.
    await act(async () => {
      login.resolve();
      expect(await loginRan).toBe(true);
    });
    expect(props(seen).busy).toBe('lock');

    await act(async () => lockReply.resolve(snapshot(2, { locked: true, authenticated: false })));
    await shown('unlock');
    await waitFor(() => expect(props(seen).busy).toBeNull());
  });

  it.each([
    [{ code: 'API_UNAVAILABLE' }, { tone: 'error', text: 'Нет связи с сетью. Проверьте подключение и повторите попытку.' }],
    [{ code: 'DIALOG_CANCELLED' }, null],
  ])('a failed refresh with %j sets the banner %j', async (failure, banner) => {
    const bridge = connected();
    bridge.on('wallet_refresh', () => Promise.reject(failure));
    const { seen, components } = probes();
    render(<Root bridge={bridge} screens={components} />);
    await shown('workspace');
    act(() => props(seen).setBanner({ tone: 'info', text: 'старое' }));
    await act(async () => props(seen).refresh());
    expect(props(seen).banner).toEqual(banner);
    expect(props(seen).busy).toBeNull();
  });

  it('shows "copied" for a while after a copy, and an error with its banner after a failed one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const bridge = connected({ authenticated: false });
    bridge.on('wallet_copy_address', () => null);
    const { seen, components } = probes();
    render(<Root bridge={bridge} screens={components} />);
    await shown('login');

    await act(async () => props(seen).copyAddress());
    expect(props(seen).copyStatus).toBe('copied');
    act(() => void vi.advanceTimersByTime(kCopiedResetMs - 1));
    expect(props(seen).copyStatus).toBe('copied');
    act(() => void vi.advanceTimersByTime(1));
    expect(props(seen).copyStatus).toBe('idle');

    bridge.on('wallet_copy_address', () => Promise.reject({ code: 'CLIPBOARD_FAILED' }));
    await act(async () => props(seen).copyAddress());
    expect(props(seen).copyStatus).toBe('error');
    expect(props(seen).banner).toEqual({ tone: 'error', text: 'Не удалось скопировать адрес.' });
    act(() => void vi.advanceTimersByTime(10 * kCopiedResetMs));
    expect(props(seen).copyStatus).toBe('error');
  });

  it('closes the receive dialog of the log-in screen when the wallet locks', async () => {
    const bridge = connected({ authenticated: false });
    const { seen, components } = probes();
    render(<Root bridge={bridge} screens={components} />);
    await shown('login');
    const opener = document.createElement('button');
    act(() => props(seen).openReceive(opener));
    act(() => bridge.emit('wallet-state', snapshot(2, { authenticated: false })));
    expect(props(seen).receiveOpen).toBe(true);
    expect(props(seen).receiveOpener).toBe(opener);

    act(() => bridge.emit('wallet-state', snapshot(3, { locked: true, authenticated: false })));
    await shown('unlock');
    expect(props(seen).receiveOpen).toBe(false);
  });
});
