// The workspace's frame: the side menu with the brand, the sections and the account chip, and
// the top bar with the synchronisation status, refresh, theme and lock, then the alerts of
// the wallet's state above the section.
import type { ComponentChildren } from 'preact';
import { useTimedStatus } from '../app/hooks';
import { Icon } from '../app/icons';
import { Brand, LockButton, ThemeButton } from '../app/parts';
import type { WalletSnapshot } from '../bridge/types';
import { formatSyncTime, shortAddress } from '../format';
import type { Theme } from '../theme';
import { orvexText } from '../texts';

export type Section = 'portfolio' | 'history' | 'market';

/** How long the account chip shows the outcome of a copy. */
export const kChipResetMs = 2_000;

function SyncStatus({ snapshot, busy }: { snapshot: WalletSnapshot; busy: boolean }) {
  let text: string;
  let tone: string;
  if (snapshot.syncError) {
    text = 'Нет связи с сервером';
    tone = 'error';
  } else if (busy) {
    text = 'Синхронизация…';
    tone = 'busy';
  } else {
    const time = snapshot.lastSyncAt != null ? formatSyncTime(snapshot.lastSyncAt) : '';
    text = time !== '' ? `Синхронизировано · ${time}` : 'Синхронизировано';
    tone = 'ok';
  }
  return (
    <span class="sync-status" role="status" aria-live="polite">
      <span class={`sync-dot ${tone}`} aria-hidden="true" />
      {text}
    </span>
  );
}

function AccountChip({ address, copy }: { address: string; copy(): Promise<void> }) {
  const chip = useTimedStatus<{ text: string; copied: boolean } | null>(null);
  const onCopy = async () => {
    let ok = true;
    try {
      await copy();
    } catch {
      ok = false;
    }
    const next = ok ? 'Скопировано' : 'Не скопировано';
    // The same words again would not be announced; a trailing blank makes them new.
    chip.show((shown) => ({ text: shown?.text === next ? `${next} ` : next, copied: ok }), kChipResetMs);
  };
  const text = chip.status?.text ?? null;
  const copied = chip.status?.copied ?? false;
  return (
    <div class="account-chip">
      <span class="mono" aria-live="polite">
        {text ?? shortAddress(address)}
      </span>
      <button
        type="button"
        class="icon-button"
        aria-label="Скопировать адрес кошелька"
        title="Скопировать адрес"
        onClick={() => void onCopy()}
      >
        <Icon name={copied ? 'check' : 'copy'} size={16} />
      </button>
    </div>
  );
}

export interface FrameProps {
  snapshot: WalletSnapshot;
  /** Whether a root busy action is set: refresh and lock wait for it. */
  busy: boolean;
  theme: Theme;
  toggleTheme(): void;
  lock(): Promise<void>;
  refresh(): Promise<void>;
  copyAddress(): Promise<void>;
  section: Section;
  onSection(section: Section): void;
  /** The number of operations still pending, shown beside "Операции". */
  pending: number;
  children?: ComponentChildren;
}

const kNav: [Section, string][] = [
  ['portfolio', 'Портфель'],
  ['history', 'Операции'],
  ['market', 'Биржа'],
];

export function WorkspaceFrame({ snapshot, busy: rootBusy, section, pending, ...props }: FrameProps) {
  const wallet = snapshot.wallet;
  return (
    <>
      <aside class="workspace-menu" aria-label="Меню кошелька">
        <Brand />
        <nav class="nav" aria-label="Разделы приложения">
          {kNav.map(([value, label]) => (
            <button
              key={value}
              type="button"
              class={section === value ? 'nav-item current' : 'nav-item'}
              aria-current={section === value ? 'page' : undefined}
              onClick={() => props.onSection(value)}
            >
              <Icon name={value} />
              {label}
              {value === 'history' && pending > 0 && <span class="pill">{pending}</span>}
            </button>
          ))}
        </nav>
        {wallet.address && <AccountChip address={wallet.address} copy={props.copyAddress} />}
      </aside>
      <main class="workspace-content">
        <header class="topbar">
          <div class="topbar-left">
            <SyncStatus snapshot={snapshot} busy={rootBusy} />
            <button type="button" class="btn btn-small" disabled={rootBusy} onClick={() => void props.refresh()}>
              <span class={rootBusy ? 'spinning icon-wrap' : 'icon-wrap'}>
                <Icon name="refresh" size={16} />
              </span>
              Обновить
            </button>
          </div>
          <div class="topbar-right">
            <ThemeButton theme={props.theme} onToggle={props.toggleTheme} />
            <LockButton disabled={rootBusy} onLock={() => void props.lock()} />
          </div>
        </header>
        {snapshot.syncError && (
          <p class="alert tone-warning" role="status">
            Не удалось обновить данные. {orvexText(snapshot.syncError)}
          </p>
        )}
        {wallet.storageBlocked && (
          <p class="alert tone-error" role="alert">
            {orvexText('STORAGE_BLOCKED')}
          </p>
        )}
        {wallet.orvex.legacyPending && (
          <p class="alert tone-warning" role="status">
            Есть незавершённый перевод прежней версии. Обратитесь к администратору.
          </p>
        )}
        {props.children}
      </main>
    </>
  );
}
