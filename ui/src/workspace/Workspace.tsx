// The product-token workspace: the frame with the side menu and the top bar, the three
// sections, and the send, receipt and receive dialogs. Its state starts afresh every time it
// is shown; the wallet itself comes from the store's snapshot alone.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { Icon } from '../app/icons';
import { kPageHeadingId } from '../app/Modal';
import { Brand, LockButton, ThemeButton } from '../app/parts';
import type { CopyStatus, ScreenProps } from '../app/screen';
import { errorCode } from '../bridge/errors';
import type { DraftView, WalletSnapshot } from '../bridge/types';
import { normaliseOrvexAmount } from '../checks';
import { formatOrvexAmount, formatSyncTime, shortAddress } from '../format';
import { isFinalStatus, kOrvexAmountInvalidText, orvexText } from '../texts';
import { ReceiptDialog, SendDialog } from './dialogs';
import { OperationHistory, RecentOperations, type HistoryFilter } from './OperationList';
import { ReceiveDialog } from './ReceiveDialog';

export type Section = 'portfolio' | 'history' | 'market';
type OpenDialog = 'receive' | 'send' | 'receipt' | null;

/** How long the account chip shows the outcome of a copy. */
export const kChipResetMs = 2_000;
/** How long the receive dialog shows a successful copy, and a failed one. */
export const kReceiveCopiedMs = 2_200;
export const kReceiveCopyFailedMs = 2_500;

export interface WorkspaceProps extends ScreenProps {
  /** Unix milliseconds, for the confirmation countdown. */
  now?: () => number;
}

/** Whether "Отправить" may start a transfer for this wallet. */
export function canSend(snapshot: WalletSnapshot): boolean {
  const { wallet } = snapshot;
  const orvex = wallet.orvex;
  return (
    !wallet.storageBlocked &&
    orvex.ready &&
    orvex.balance !== null &&
    !orvex.legacyPending &&
    !orvex.operations.some((operation) => !isFinalStatus(operation.status))
  );
}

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
  const [text, setText] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const onCopy = async () => {
    let ok = true;
    try {
      await copy();
    } catch {
      ok = false;
    }
    if (!alive.current) return;
    const next = ok ? 'Скопировано' : 'Не скопировано';
    // The same words again would not be announced; a trailing blank makes them new.
    setText((shown) => (shown === next ? `${next} ` : next));
    setCopied(ok);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setText(null);
      setCopied(false);
    }, kChipResetMs);
  };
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

export function Workspace(props: WorkspaceProps) {
  const { store, busy } = props;
  const snapshot = props.snapshot as WalletSnapshot;
  const wallet = snapshot.wallet;
  const orvex = wallet.orvex;
  const now = props.now ?? Date.now;

  const [section, setSection] = useState<Section>('portfolio');
  const [hidden, setHidden] = useState(false);
  const [filter, setFilter] = useState<HistoryFilter>('all');
  const [search, setSearch] = useState('');
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [opener, setOpener] = useState<HTMLElement | null>(null);
  const [draft, setDraft] = useState<DraftView | null>(null);
  const [recipient, setRecipient] = useState('');
  const [amount, setAmount] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [copyStatus, setCopyStatus] = useState<CopyStatus>('idle');
  const [receiptId, setReceiptId] = useState<string | null>(null);

  // Decided on refs: two clicks may land before the render that disables the buttons.
  const workingRef = useRef(false);
  const draftRef = useRef<DraftView | null>(null);
  draftRef.current = draft;
  const alive = useRef(true);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const copyRun = useRef(0);
  const stopCopyTimer = () => {
    copyRun.current += 1;
    if (copyTimer.current !== null) clearTimeout(copyTimer.current);
    copyTimer.current = null;
  };
  useEffect(
    () => () => {
      alive.current = false;
      stopCopyTimer();
    },
    [],
  );

  /**
   * Runs one workspace call: ignored while another is in flight; a failure shows the
   * product-token text of its code and is handed to `onFailure`. Says whether it ran.
   */
  const workspaceCall = useCallback(
    async (work: () => Promise<void>, onFailure?: (code: string) => void): Promise<boolean> => {
      if (workingRef.current) return false;
      workingRef.current = true;
      setWorking(true);
      setError(null);
      try {
        await work();
      } catch (failure) {
        if (alive.current) {
          setError(orvexText(failure));
          onFailure?.(errorCode(failure));
        }
      } finally {
        workingRef.current = false;
        if (alive.current) setWorking(false);
      }
      return true;
    },
    [],
  );

  const open = (next: Exclude<OpenDialog, null>, from: HTMLElement | null) => {
    setOpener(from);
    stopCopyTimer();
    setError(null);
    setCopyStatus('idle');
    setDraft(null);
    if (next === 'send') {
      setRecipient('');
      setAmount('');
    }
    setDialog(next);
  };

  const close = async () => {
    if (workingRef.current) return;
    stopCopyTimer();
    const held = draftRef.current;
    if (dialog === 'send' && held !== null) {
      // The back end keeps a prepared draft until it expires; cancelling frees it now.
      await workspaceCall(() => store.cancelDraft(held.draftId).then(() => {}));
      if (!alive.current) return;
      setDraft(null);
    }
    setDialog(null);
  };

  const prepare = async () => {
    if (workingRef.current) return;
    const normalised = normaliseOrvexAmount(amount);
    if (normalised === null) {
      setError(kOrvexAmountInvalidText);
      return;
    }
    await workspaceCall(async () => {
      const prepared = await store.prepare({ recipient: recipient.trim(), amount: normalised });
      if (alive.current) setDraft(prepared);
    });
  };

  const edit = async () => {
    const held = draftRef.current;
    if (held === null) return;
    const ran = await workspaceCall(() => store.cancelDraft(held.draftId).then(() => {}));
    if (ran && alive.current) setDraft(null);
  };

  const confirm = async () => {
    const held = draftRef.current;
    if (held === null) return;
    await workspaceCall(
      async () => {
        await store.confirm(held.draftId);
        if (!alive.current) return;
        // The back end files the transfer under the draft's id.
        setReceiptId(held.draftId);
        setDraft(null);
        setDialog('receipt');
      },
      (code) => {
        if (code === 'DRAFT_EXPIRED') setDraft(null);
      },
    );
  };

  const openExplorer = (operationId: string) =>
    void workspaceCall(() => store.openExplorer(operationId));

  const copyInDialog = async () => {
    stopCopyTimer();
    const run = copyRun.current;
    setCopyStatus('idle');
    let ok = true;
    try {
      await store.copyAddress();
    } catch {
      ok = false;
    }
    if (!alive.current || run !== copyRun.current) return;
    setCopyStatus(ok ? 'copied' : 'error');
    copyTimer.current = setTimeout(
      () => {
        copyTimer.current = null;
        if (run === copyRun.current) setCopyStatus('idle');
      },
      ok ? kReceiveCopiedMs : kReceiveCopyFailedMs,
    );
  };

  const openReceipt = (operationId: string, from: HTMLElement) => {
    open('receipt', from);
    setReceiptId(operationId);
  };

  const pending = orvex.operations.filter((operation) => !isFinalStatus(operation.status)).length;
  const rootBusy = busy !== null;
  const nav: [Section, string, 'portfolio' | 'history' | 'market'][] = [
    ['portfolio', 'Портфель', 'portfolio'],
    ['history', 'Операции', 'history'],
    ['market', 'Биржа', 'market'],
  ];
  const receipt = receiptId === null ? null : orvex.operations.find((op) => op.operationId === receiptId) ?? null;

  return (
    <div class="workspace">
      <aside class="workspace-menu" aria-label="Меню кошелька">
        <Brand />
        <nav class="nav" aria-label="Разделы приложения">
          {nav.map(([value, label, icon]) => (
            <button
              key={value}
              type="button"
              class={section === value ? 'nav-item current' : 'nav-item'}
              aria-current={section === value ? 'page' : undefined}
              onClick={() => setSection(value)}
            >
              <Icon name={icon} />
              {label}
              {value === 'history' && pending > 0 && <span class="pill">{pending}</span>}
            </button>
          ))}
        </nav>
        {wallet.address && <AccountChip address={wallet.address} copy={() => store.copyAddress()} />}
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
        {orvex.legacyPending && (
          <p class="alert tone-warning" role="status">
            Есть незавершённый перевод прежней версии. Обратитесь к администратору.
          </p>
        )}
        {section === 'portfolio' && (
          <>
            <section class="card balance-card">
              <div class="card-head">
                <h1 class="page-title" id={kPageHeadingId} tabIndex={-1}>
                  Баланс
                </h1>
                <button
                  type="button"
                  class="icon-button"
                  aria-label={hidden ? 'Показать сумму баланса' : 'Скрыть сумму баланса'}
                  title={hidden ? 'Показать сумму' : 'Скрыть сумму'}
                  onClick={() => setHidden(!hidden)}
                >
                  <Icon name={hidden ? 'eye' : 'eyeOff'} />
                </button>
              </div>
              <p class="balance">
                <span class="balance-value">{hidden ? '••••••' : formatOrvexAmount(orvex.balance)}</span>
                <span class="balance-unit">V</span>
              </p>
              {pending > 0 && <p class="hint">Перевод обрабатывается…</p>}
              <div class="balance-actions">
                <button
                  type="button"
                  class="btn btn-primary"
                  disabled={!canSend(snapshot)}
                  onClick={(event) => open('send', event.currentTarget)}
                >
                  <Icon name="send" size={16} />
                  Отправить
                </button>
                <button
                  type="button"
                  class="btn"
                  disabled={!wallet.address}
                  onClick={(event) => open('receive', event.currentTarget)}
                >
                  <Icon name="receive" size={16} />
                  Получить
                </button>
              </div>
            </section>
            <RecentOperations
              operations={orvex.operations}
              ready={orvex.ready}
              hidden={hidden}
              onOpen={openReceipt}
              onShowAll={() => setSection('history')}
            />
          </>
        )}
        {section === 'history' && (
          <OperationHistory
            operations={orvex.operations}
            ready={orvex.ready}
            hidden={hidden}
            onOpen={openReceipt}
            filter={filter}
            search={search}
            onFilter={setFilter}
            onSearch={setSearch}
          />
        )}
        {section === 'market' && (
          <section class="card">
            <h1 class="page-title" id={kPageHeadingId} tabIndex={-1}>
              Биржа
            </h1>
            <p class="entry-text">В разработке</p>
          </section>
        )}
      </main>
      {dialog === 'send' && (
        <SendDialog
          draft={draft}
          recipient={recipient}
          amount={amount}
          balance={orvex.balance}
          error={error}
          working={working}
          now={now}
          opener={opener}
          onRecipient={setRecipient}
          onAmount={setAmount}
          onPrepare={() => void prepare()}
          onEdit={() => void edit()}
          onConfirm={() => void confirm()}
          onClose={() => void close()}
        />
      )}
      {dialog === 'receipt' && (
        <ReceiptDialog
          operation={receipt}
          error={error}
          working={working}
          opener={opener}
          onExplorer={openExplorer}
          onClose={() => void close()}
        />
      )}
      {dialog === 'receive' && (
        <ReceiveDialog
          symbol="V"
          address={wallet.address}
          copyStatus={copyStatus}
          onCopy={() => void copyInDialog()}
          onClose={() => void close()}
          opener={opener}
          closeDisabled={working}
        />
      )}
    </div>
  );
}
