// The receipt of an operation, and the error line every workspace dialog shows. The
// receipt's state belongs to the workspace; this view only shows it.
import { Icon } from '../app/icons';
import { Modal } from '../app/Modal';
import type { OperationV } from '../bridge/types';
import { formatCreatedAt, formatOrvexAmount, kNoValue, shortOperationId } from '../format';
import { orvexText, statusLook } from '../texts';
import { amountSign, counterparty } from './OperationList';

export function ErrorLine({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p class="error-line" role="alert">
      {error}
    </p>
  );
}

export interface ReceiptDialogProps {
  operation: OperationV | null;
  error: string | null;
  working: boolean;
  opener: HTMLElement | null;
  onExplorer(operationId: string): void;
  onClose(): void;
}

export function ReceiptDialog({ operation, error, working, opener, onExplorer, onClose }: ReceiptDialogProps) {
  return (
    <Modal title="Операция" closeDisabled={working} onClose={onClose} opener={opener}>
      {operation === null ? (
        <p class="banner tone-info" role="status">
          Проверка…
        </p>
      ) : (
        <Receipt operation={operation} />
      )}
      <ErrorLine error={error} />
      <div class="dialog-actions">
        {operation !== null && operation.status === 'confirmed' && operation.transactionHash && (
          <button type="button" class="btn" disabled={working} onClick={() => onExplorer(operation.operationId)}>
            <Icon name="externalLink" size={16} />
            Открыть в Blockscout
          </button>
        )}
        <button type="button" class="btn btn-primary" disabled={working} onClick={onClose}>
          Закрыть
        </button>
      </div>
    </Modal>
  );
}

function Receipt({ operation }: { operation: OperationV }) {
  const look = statusLook(operation.status);
  const incoming = operation.direction === 'incoming';
  const created = formatCreatedAt(operation.createdAt);
  return (
    <div class="receipt">
      <span class={`badge tone-${look.tone}`}>{look.label}</span>
      <p class="receipt-amount">
        {amountSign(operation)}
        {formatOrvexAmount(operation.amount)} V
      </p>
      <p class="receipt-kind">{incoming ? 'Входящий перевод' : 'Исходящий перевод'}</p>
      {operation.failureCode != null && operation.failureCode !== '' && (
        <p class="banner tone-error">{orvexText(operation.failureCode)}</p>
      )}
      <dl class="details">
        {created !== '' && (
          <div>
            <dt>Время</dt>
            <dd>{created}</dd>
          </div>
        )}
        <div>
          <dt>{incoming ? 'Отправитель' : 'Получатель'}</dt>
          <dd class="mono address">{counterparty(operation) || kNoValue}</dd>
        </div>
        {operation.transactionHash ? (
          <div>
            <dt>Хеш транзакции</dt>
            <dd class="mono address">{operation.transactionHash}</dd>
          </div>
        ) : (
          <div>
            <dt>Номер операции</dt>
            <dd class="mono">{shortOperationId(operation.operationId)}</dd>
          </div>
        )}
      </dl>
    </div>
  );
}
