// The interface's copy of the updater's state, the timed checks, and the update dialog. It
// wraps the whole interface so that the brand on every screen can name the edition and open
// the dialog.
import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useState } from 'preact/hooks';
import { useSingleFlight } from '../app/hooks';
import type { Bridge, CommandName } from '../bridge/bridge';
import { errorCode, kUnknownError } from '../bridge/errors';
import type { UpdaterSnapshot } from '../bridge/types';
import { Modal } from '../app/Modal';
import { updaterText } from '../texts';
import { version as packageVersion } from '../../package.json';

/**
 * The interface's own copy of the program version, shown until the updater reports. It is the
 * package's version, which the build checks against the program's own.
 */
export const kInterfaceVersion: string = packageVersion;
/** The first automatic check runs this long after the start... */
export const kFirstCheckDelayMs = 10_000;
/** ...and then again at this interval. */
export const kCheckIntervalMs = 14_400_000;
/** Release notes are cut to this many characters. */
export const kNotesLimit = 6_000;

const kInitialState: UpdaterSnapshot = { status: 'idle', currentVersion: kInterfaceVersion, channel: '' };

export function editionName(state: UpdaterSnapshot): string {
  return state.channel === 'beta' ? 'Orvex Beta' : 'Orvex';
}

/** The download percentage, or null when the total is unknown. */
export function downloadPercent(state: UpdaterSnapshot): number | null {
  const { downloaded, total } = state;
  if (typeof total !== 'number' || total === 0 || typeof downloaded !== 'number') return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

function isUpdaterSnapshot(value: unknown): value is UpdaterSnapshot {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { status?: unknown }).status === 'string' &&
    typeof (value as { currentVersion?: unknown }).currentVersion === 'string'
  );
}

interface Updates {
  state: UpdaterSnapshot;
  openDialog(opener: HTMLElement | null): void;
}

const UpdatesContext = createContext<Updates>({ state: kInitialState, openDialog: () => {} });

export function useUpdates(): Updates {
  return useContext(UpdatesContext);
}

export function UpdatePanel({ bridge, children }: { bridge: Bridge; children?: ComponentChildren }) {
  const [state, setState] = useState<UpdaterSnapshot>(kInitialState);
  const [dialog, setDialog] = useState<{ open: boolean; opener: HTMLElement | null }>({ open: false, opener: null });
  const [actionError, setActionError] = useState<string | null>(null);
  const { alive, isRunning, run: runOnce, running: inFlight } = useSingleFlight();

  const take = useCallback(
    (value: unknown) => {
      if (alive.current && isUpdaterSnapshot(value)) setState(value);
    },
    [alive],
  );

  useEffect(() => {
    let eventReceived = false;
    const cancel = bridge.listen('updater-state', (payload) => {
      if (!isUpdaterSnapshot(payload)) return;
      eventReceived = true;
      take(payload);
    });
    // An event is newer than any reply still on its way, so the reply only fills the gap
    // until the first event.
    bridge.invoke('updater_state').then(
      (reply) => {
        if (!eventReceived) take(reply);
      },
      () => {},
    );
    const check = () => {
      if (isRunning()) return;
      bridge.invoke('updater_check').then(take, () => {
        // A timed check that fails keeps the last state; the next one tries again.
      });
    };
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      check();
      interval = setInterval(check, kCheckIntervalMs);
    }, kFirstCheckDelayMs);
    return () => {
      cancel();
      clearTimeout(first);
      if (interval !== undefined) clearInterval(interval);
    };
  }, [bridge, take, isRunning]);

  const run = useCallback(
    (command: CommandName) =>
      runOnce(async () => {
        setActionError(null);
        try {
          take(await bridge.invoke(command));
        } catch (error) {
          const code = errorCode(error);
          if (alive.current) setActionError(updaterText(code === kUnknownError ? null : code));
        }
      }),
    [bridge, take, runOnce, alive],
  );

  const openDialog = useCallback((opener: HTMLElement | null) => {
    setActionError(null);
    setDialog({ open: true, opener });
  }, []);
  const busy = state.status === 'downloading' || state.status === 'installing';
  const blocked = busy || inFlight;
  const close = useCallback(() => {
    if (!blocked) setDialog((current) => ({ open: false, opener: current.opener }));
  }, [blocked]);

  const value = useMemo(() => ({ state, openDialog }), [state, openDialog]);
  return (
    <UpdatesContext.Provider value={value}>
      <div class="app-shell" inert={dialog.open}>
        {children}
      </div>
      {dialog.open && (
        <UpdateDialog
          state={state}
          blocked={blocked}
          waiting={blocked || state.status === 'checking'}
          actionError={actionError}
          opener={dialog.opener}
          onClose={close}
          onCheck={() => void run('updater_check')}
          onInstall={() => void run('updater_install')}
        />
      )}
    </UpdatesContext.Provider>
  );
}

interface UpdateDialogProps {
  state: UpdaterSnapshot;
  blocked: boolean;
  waiting: boolean;
  actionError: string | null;
  opener: HTMLElement | null;
  onClose(): void;
  onCheck(): void;
  onInstall(): void;
}

function UpdateBody({ state }: { state: UpdaterSnapshot }) {
  switch (state.status) {
    case 'idle':
      return <p>Проверяйте новые версии здесь. Приложение также проверяет обновления автоматически.</p>;
    case 'checking':
      return <p>Проверяем обновления…</p>;
    case 'upToDate':
      return <p>У вас актуальная версия.</p>;
    case 'available':
      return (
        <>
          <h3 class="update-version">Доступна версия {state.version}</h3>
          {state.notes != null && state.notes !== '' && (
            <p class="update-notes">{Array.from(state.notes).slice(0, kNotesLimit).join('')}</p>
          )}
          <p class="hint">
            Кошелёк заблокируется, приложение обновится и перезапустится. Ключи и история останутся на этом устройстве.
          </p>
        </>
      );
    case 'downloading': {
      const percent = downloadPercent(state);
      return (
        <>
          <p>{percent === null ? 'Скачиваем обновление…' : `Скачиваем обновление · ${percent}%`}</p>
          <progress class="update-progress" aria-label="Скачивание обновления" max={100} value={percent ?? undefined} />
        </>
      );
    }
    case 'installing':
      return <p>Устанавливаем обновление. Приложение перезапустится…</p>;
    default:
      return null;
  }
}

function UpdateDialog({ state, blocked, waiting, actionError, opener, onClose, onCheck, onInstall }: UpdateDialogProps) {
  const error = actionError ?? (state.status === 'error' ? updaterText(state.error) : null);
  const available = state.status === 'available';
  return (
    <Modal
      title={`Обновления ${editionName(state)}`}
      subtitle={`Установлена версия ${state.currentVersion}`}
      closeDisabled={blocked}
      onClose={onClose}
      opener={opener}
    >
      <div class="update-body" role="status" aria-live="polite">
        <UpdateBody state={state} />
      </div>
      {error !== null && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
      <div class="dialog-actions">
        <button type="button" class="btn" disabled={blocked} onClick={onClose}>
          Позже
        </button>
        <button type="button" class="btn btn-primary" disabled={waiting} onClick={available ? onInstall : onCheck}>
          {available ? 'Обновить и перезапустить' : waiting ? 'Подождите…' : 'Проверить обновления'}
        </button>
      </div>
    </Modal>
  );
}
