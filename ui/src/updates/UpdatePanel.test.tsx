import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Brand } from '../app/parts';
import { deferred, FakeBridge } from '../bridge/fake';
import type { UpdaterSnapshot } from '../bridge/types';
import { kCheckIntervalMs, kFirstCheckDelayMs, UpdatePanel } from './UpdatePanel';

function updater(overrides: Partial<UpdaterSnapshot> = {}): UpdaterSnapshot {
  return { status: 'idle', currentVersion: '0.3.0', channel: 'stable', ...overrides };
}

function panel(bridge: FakeBridge) {
  return render(
    <UpdatePanel bridge={bridge}>
      <main>
        <Brand />
        <h1 id="overview-title" tabIndex={-1}>
          Баланс
        </h1>
      </main>
    </UpdatePanel>,
  );
}

async function openDialog(bridge: FakeBridge, state: UpdaterSnapshot) {
  bridge.on('updater_state', () => state);
  panel(bridge);
  await waitFor(() => expect(bridge.callsOf('updater_state')).toHaveLength(1));
  const trigger = await screen.findByRole('button', {
    name: state.status === 'available' ? `Доступно обновление ${state.version}` : 'Обновления приложения',
  });
  fireEvent.click(trigger);
  return screen.getByRole('dialog');
}

afterEach(() => {
  vi.useRealTimers();
});

describe('update state', () => {
  it('keeps an event that arrives before the reply of the start call', async () => {
    const bridge = new FakeBridge();
    const reply = deferred();
    bridge.on('updater_state', () => reply.promise);
    panel(bridge);
    act(() => bridge.emit('updater-state', updater({ status: 'available', version: '0.4.0' })));
    reply.resolve(updater({ status: 'upToDate' }));
    await reply.promise;
    await screen.findByRole('button', { name: 'Доступно обновление 0.4.0' });
    await Promise.resolve();
    expect(screen.getByRole('button', { name: 'Доступно обновление 0.4.0' }).textContent).toBe('Доступна 0.4.0');
  });

  it('shows the reply of the start call when no event came first', async () => {
    const bridge = new FakeBridge();
    bridge.on('updater_state', () => updater({ currentVersion: '0.3.1' }));
    panel(bridge);
    expect((await screen.findByText('0.3.1 · Обновления')).getAttribute('aria-label')).toBe('Обновления приложения');
  });

  it('checks 10 seconds after the start and then every four hours', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge();
    bridge.on('updater_state', () => updater());
    bridge.on('updater_check', () => updater({ status: 'upToDate' }));
    const { unmount } = panel(bridge);
    await vi.advanceTimersByTimeAsync(kFirstCheckDelayMs - 1);
    expect(bridge.callsOf('updater_check')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('updater_check')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(kCheckIntervalMs - 1);
    expect(bridge.callsOf('updater_check')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('updater_check')).toHaveLength(2);
    unmount();
    await vi.advanceTimersByTimeAsync(kCheckIntervalMs);
    expect(bridge.callsOf('updater_check')).toHaveLength(2);
    expect(bridge.listenerCount('updater-state')).toBe(0);
  });

  it('names the beta edition in the brand and the dialog', async () => {
    const bridge = new FakeBridge();
    const dialog = await openDialog(bridge, updater({ channel: 'beta' }));
    expect(screen.getByText('Orvex Beta', { selector: '.brand-name' })).toBeTruthy();
    expect(dialog.querySelector('h2')!.textContent).toBe('Обновления Orvex Beta');
    expect(screen.getByText('Установлена версия 0.3.0')).toBeTruthy();
  });
});

describe('update dialog', () => {
  it.each([
    [{ downloaded: 512, total: 1024 }, 'Скачиваем обновление · 50%', '50'],
    [{ downloaded: 2048, total: 1024 }, 'Скачиваем обновление · 100%', '100'],
    [{ downloaded: 512, total: 0 }, 'Скачиваем обновление…', null],
    [{ downloaded: 512 }, 'Скачиваем обновление…', null],
  ])('while downloading %j shows %j', async (progress, text, value) => {
    const bridge = new FakeBridge();
    await openDialog(bridge, updater({ status: 'downloading', ...progress }));
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Скачивание обновления' }).getAttribute('value')).toBe(value);
  });

  it('cannot be closed while downloading', async () => {
    const bridge = new FakeBridge();
    const dialog = await openDialog(bridge, updater({ status: 'downloading', downloaded: 1, total: 2 }));
    fireEvent.keyDown(document, { key: 'Escape' });
    const backdrop = dialog.parentElement!;
    fireEvent.pointerDown(backdrop);
    fireEvent.pointerUp(backdrop);
    fireEvent.click(screen.getByRole('button', { name: 'Позже' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Позже' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Подождите…' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('cuts release notes after 6,000 characters', async () => {
    const bridge = new FakeBridge();
    const notes = 'а'.repeat(6_000) + 'б'.repeat(4_000);
    await openDialog(bridge, updater({ status: 'available', version: '0.4.0', notes }));
    expect(screen.getByRole('heading', { name: 'Доступна версия 0.4.0' })).toBeTruthy();
    expect(document.querySelector('.update-notes')!.textContent).toBe('а'.repeat(6_000));
  });

  it('checks, then shows the text of a refused install in its error line', async () => {
    const bridge = new FakeBridge();
    bridge.on('updater_check', () => updater({ status: 'available', version: '0.4.0' }));
    bridge.on('updater_install', () => Promise.reject({ code: 'UPDATE_PENDING_OPERATIONS' }));
    await openDialog(bridge, updater());
    expect(screen.getByText('Проверяйте новые версии здесь. Приложение также проверяет обновления автоматически.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Проверить обновления' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Обновить и перезапустить' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Есть перевод с неподтверждённым результатом. Войдите в кошелёк и дождитесь проверки его статуса.',
    );
    expect(bridge.callsOf('updater_install')).toHaveLength(1);
  });

  it.each([
    [{ status: 'error', error: 'UPDATE_CHECK_FAILED' }, 'Не удалось проверить обновления. Проверьте соединение и попробуйте снова.'],
    [{ status: 'error' }, 'Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.'],
    [{ status: 'error', error: 'SOMETHING_NEW' }, 'Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.'],
  ] as const)('shows the updater text of a failed state %j', async (state, text) => {
    const bridge = new FakeBridge();
    await openDialog(bridge, updater(state));
    expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it('makes the rest of the interface inert and gives the focus back to the trigger', async () => {
    const bridge = new FakeBridge();
    await openDialog(bridge, updater({ status: 'upToDate' }));
    expect(screen.getByText('У вас актуальная версия.')).toBeTruthy();
    expect(document.querySelector('.app-shell')!.hasAttribute('inert')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Позже' }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Обновления приложения' })));
    expect(document.querySelector('.app-shell')!.hasAttribute('inert')).toBe(false);
  });
});
