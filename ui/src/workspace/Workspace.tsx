// The product-token workspace: the frame, the three sections, and the send, receipt and
// receive dialogs. Its state starts afresh every time it is shown; the wallet itself comes
// from the store's snapshot alone.
import { useState } from 'preact/hooks';
import { useSingleFlight, useTimedStatus } from '../app/hooks';
import { kPageHeadingId } from '../app/Modal';
import type { CopyStatus, ScreenProps } from '../app/screen';
import type { WalletSnapshot } from '../bridge/types';
import { isFinalStatus, orvexText } from '../texts';
import { ReceiptDialog } from './dialogs';
import { WorkspaceFrame, type Section } from './frame';
import { OperationHistory, RecentOperations, type HistoryFilter } from './OperationList';
import { BalanceCard } from './portfolio';
import { ReceiveDialog } from './ReceiveDialog';
import { SendDialog } from './SendDialog';

type OpenDialog = 'receive' | 'send' | 'receipt' | null;

/** How long the receive dialog shows a successful copy, and a failed one. */
export const kReceiveCopiedMs = 2_200;
export const kReceiveCopyFailedMs = 2_500;

export type WorkspaceProps = Pick<
  ScreenProps,
  'store' | 'snapshot' | 'busy' | 'theme' | 'toggleTheme' | 'lock' | 'refresh'
> & {
  /** Unix milliseconds, for the confirmation countdown. */
  now?: () => number;
};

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
  const [error, setError] = useState<string | null>(null);
  const [receiptId, setReceiptId] = useState<string | null>(null);
  const copy = useTimedStatus<CopyStatus>('idle');
  // The receipt's and the receive dialog's calls; the send dialog runs its own.
  const flight = useSingleFlight();

  const open = (next: Exclude<OpenDialog, null>, from: HTMLElement | null) => {
    setOpener(from);
    copy.begin();
    setError(null);
    setDialog(next);
  };

  const close = () => {
    if (flight.isRunning()) return;
    copy.stop();
    setDialog(null);
  };

  const openExplorer = (operationId: string) =>
    void flight.run(async () => {
      setError(null);
      try {
        await store.openExplorer(operationId);
      } catch (failure) {
        if (flight.alive.current) setError(orvexText(failure));
      }
    });

  const copyInDialog = async () => {
    const show = copy.begin();
    let ok = true;
    try {
      await store.copyAddress();
    } catch {
      ok = false;
    }
    show(ok ? 'copied' : 'error', ok ? kReceiveCopiedMs : kReceiveCopyFailedMs);
  };

  const openReceipt = (operationId: string, from: HTMLElement) => {
    open('receipt', from);
    setReceiptId(operationId);
  };

  const pending = orvex.operations.filter((operation) => !isFinalStatus(operation.status)).length;
  const receipt = receiptId === null ? null : orvex.operations.find((op) => op.operationId === receiptId) ?? null;

  return (
    <div class="workspace">
      <WorkspaceFrame
        snapshot={snapshot}
        busy={busy !== null}
        theme={props.theme}
        toggleTheme={props.toggleTheme}
        lock={props.lock}
        refresh={props.refresh}
        copyAddress={() => store.copyAddress()}
        section={section}
        onSection={setSection}
        pending={pending}
      >
        {section === 'portfolio' && (
          <>
            <BalanceCard
              snapshot={snapshot}
              hidden={hidden}
              onHidden={setHidden}
              pending={pending}
              onSend={(from) => open('send', from)}
              onReceive={(from) => open('receive', from)}
            />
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
      </WorkspaceFrame>
      {dialog === 'send' && (
        <SendDialog
          store={store}
          balance={orvex.balance}
          now={now}
          opener={opener}
          onClose={close}
          onConfirmed={(operationId) => {
            setReceiptId(operationId);
            setDialog('receipt');
          }}
        />
      )}
      {dialog === 'receipt' && (
        <ReceiptDialog
          operation={receipt}
          error={error}
          working={flight.running}
          opener={opener}
          onExplorer={openExplorer}
          onClose={close}
        />
      )}
      {dialog === 'receive' && (
        <ReceiveDialog
          symbol="V"
          address={wallet.address}
          copyStatus={copy.status}
          onCopy={() => void copyInDialog()}
          onClose={close}
          opener={opener}
          closeDisabled={flight.running}
        />
      )}
    </div>
  );
}
