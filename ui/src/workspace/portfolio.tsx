// The portfolio's balance card: the balance of V, hidden on request, with the buttons that
// open the send and receive dialogs.
import { Icon } from '../app/icons';
import { kPageHeadingId } from '../app/Modal';
import type { WalletSnapshot } from '../bridge/types';
import { formatOrvexAmount } from '../format';
import { isFinalStatus } from '../texts';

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

export interface BalanceCardProps {
  snapshot: WalletSnapshot;
  hidden: boolean;
  onHidden(hidden: boolean): void;
  pending: number;
  onSend(opener: HTMLElement): void;
  onReceive(opener: HTMLElement): void;
}

export function BalanceCard({ snapshot, hidden, onHidden, pending, onSend, onReceive }: BalanceCardProps) {
  const wallet = snapshot.wallet;
  return (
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
          onClick={() => onHidden(!hidden)}
        >
          <Icon name={hidden ? 'eye' : 'eyeOff'} />
        </button>
      </div>
      <p class="balance">
        <span class="balance-value">{hidden ? '••••••' : formatOrvexAmount(wallet.orvex.balance)}</span>
        <span class="balance-unit">V</span>
      </p>
      {pending > 0 && <p class="hint">Перевод обрабатывается…</p>}
      <div class="balance-actions">
        <button
          type="button"
          class="btn btn-primary"
          disabled={!canSend(snapshot)}
          onClick={(event) => onSend(event.currentTarget)}
        >
          <Icon name="send" size={16} />
          Отправить
        </button>
        <button
          type="button"
          class="btn"
          disabled={!wallet.address}
          onClick={(event) => onReceive(event.currentTarget)}
        >
          <Icon name="receive" size={16} />
          Получить
        </button>
      </div>
    </section>
  );
}
