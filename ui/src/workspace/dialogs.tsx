// The send dialog (form, then the confirmation of a prepared draft) and the receipt of an
// operation. Their state belongs to the workspace; these views only show it.
import { useEffect, useState } from 'preact/hooks';
import { Icon } from '../app/icons';
import { kInitialFocusAttribute, Modal } from '../app/Modal';
import type { DraftView, OperationV } from '../bridge/types';
import { formatCreatedAt, formatDraftAmount, formatOrvexAmount, kNoValue, shortOperationId } from '../format';
import { orvexText, statusLook } from '../texts';
import { amountSign, counterparty } from './OperationList';

/** The countdown reads the clock this often while a draft is held. */
export const kCountdownTickMs = 500;
/** A draft is offered for this long; the bar is full at this many seconds and above. */
const kCountdownFullSeconds = 60;

export function secondsLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / 1000));
}

function ErrorLine({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p class="error-line" role="alert">
      {error}
    </p>
  );
}

export interface SendDialogProps {
  draft: DraftView | null;
  recipient: string;
  amount: string;
  balance: string | null;
  error: string | null;
  working: boolean;
  now(): number;
  opener: HTMLElement | null;
  onRecipient(value: string): void;
  onAmount(value: string): void;
  onPrepare(): void;
  onEdit(): void;
  onConfirm(): void;
  onClose(): void;
}

function Countdown({ seconds }: { seconds: number }) {
  if (seconds === 0) {
    return (
      <p class="countdown-expired" role="alert">
        Время подтверждения истекло. Нажмите «Изменить» и проверьте перевод заново.
      </p>
    );
  }
  const percent = Math.min(100, Math.max(0, (seconds / kCountdownFullSeconds) * 100));
  return (
    <div class="countdown">
      <p role="timer">Подтвердите в течение {seconds} сек.</p>
      <div class="countdown-track" aria-hidden="true">
        <div class="countdown-bar" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

function SendForm(props: SendDialogProps) {
  const available = formatOrvexAmount(props.balance);
  return (
    <form
      class="form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        props.onPrepare();
      }}
    >
      <div class="field">
        <label for="send-recipient">Получатель</label>
        <input
          id="send-recipient"
          class="input mono"
          value={props.recipient}
          maxLength={44}
          placeholder="0x…"
          spellcheck={false}
          autocomplete="off"
          disabled={props.working}
          {...{ [kInitialFocusAttribute]: '' }}
          onInput={(event) => props.onRecipient(event.currentTarget.value)}
        />
      </div>
      <div class="field">
        <div class="label-row">
          <label for="send-amount">Сумма</label>
          {available !== kNoValue && (
            <span class="available">
              Доступно: {available} V
              {available !== '0' && (
                <button
                  type="button"
                  class="link-button"
                  disabled={props.working}
                  onClick={() => props.onAmount(available)}
                >
                  Макс.
                </button>
              )}
            </span>
          )}
        </div>
        <div class="input-row">
          <input
            id="send-amount"
            class="input"
            value={props.amount}
            maxLength={83}
            inputMode="decimal"
            placeholder="0,0000"
            autocomplete="off"
            disabled={props.working}
            onInput={(event) => props.onAmount(event.currentTarget.value)}
          />
          <span class="unit">V</span>
        </div>
      </div>
      <p class="hint">До 4 знаков после запятой · без комиссии</p>
      <ErrorLine error={props.error} />
      <div class="dialog-actions">
        <button type="button" class="btn" disabled={props.working} onClick={props.onClose}>
          Отмена
        </button>
        <button type="submit" class="btn btn-primary" disabled={props.working}>
          {props.working ? 'Проверка…' : 'Далее'}
        </button>
      </div>
    </form>
  );
}

function SendConfirmation(props: SendDialogProps & { draft: DraftView }) {
  const { draft } = props;
  const { now } = props;
  const [at, setAt] = useState(now);
  useEffect(() => {
    setAt(now());
    const timer = setInterval(() => setAt(now()), kCountdownTickMs);
    return () => clearInterval(timer);
  }, [draft, now]);
  const seconds = secondsLeft(draft.expiresAt, at);
  return (
    <div class="confirm">
      <dl class="details">
        <div>
          <dt>Сумма</dt>
          <dd>
            <span class="confirm-amount">{formatDraftAmount(draft.amount)} V</span>
            <span class="fee">Без комиссии</span>
          </dd>
        </div>
        <div>
          <dt>Получатель</dt>
          <dd class="mono address">{draft.recipient}</dd>
        </div>
      </dl>
      <Countdown seconds={seconds} />
      <ErrorLine error={props.error} />
      <div class="dialog-actions">
        <button type="button" class="btn" disabled={props.working} onClick={props.onEdit}>
          Изменить
        </button>
        <button type="button" class="btn btn-primary" disabled={props.working || seconds === 0} onClick={props.onConfirm}>
          {props.working ? 'Отправка…' : 'Подтвердить'}
        </button>
      </div>
    </div>
  );
}

export function SendDialog(props: SendDialogProps) {
  const { draft } = props;
  return (
    <Modal
      title={draft ? 'Проверьте перевод' : 'Отправить V'}
      closeDisabled={props.working}
      onClose={props.onClose}
      opener={props.opener}
    >
      {draft ? <SendConfirmation {...props} draft={draft} /> : <SendForm {...props} />}
    </Modal>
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
