// The send dialog: the form, then the confirmation of a prepared draft with its countdown.
// The dialog owns the transfer's state from opening to closing, so every opening starts from
// an empty form.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useSingleFlight } from '../app/hooks';
import { kInitialFocusAttribute, Modal } from '../app/Modal';
import { SubmitForm } from '../app/parts';
import { errorCode } from '../bridge/errors';
import type { DraftView } from '../bridge/types';
import { normaliseOrvexAmount } from '../checks';
import { formatDraftAmount, formatOrvexAmount, kNoValue } from '../format';
import type { WalletStore } from '../store/walletStore';
import { kOrvexAmountInvalidText, orvexText } from '../texts';
import { ErrorLine } from './dialogs';

/** The countdown reads the clock this often while a draft is held. */
export const kCountdownTickMs = 500;
/** A draft is offered for this long; the bar is full at this many seconds and above. */
const kCountdownFullSeconds = 60;

export function secondsLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / 1000));
}


interface SendFlow {
  draft: DraftView | null;
  recipient: string;
  amount: string;
  error: string | null;
  working: boolean;
  onRecipient(value: string): void;
  onAmount(value: string): void;
  onPrepare(): void;
  onEdit(): void;
  onConfirm(): void;
  onClose(): void;
}

interface SendViewProps extends SendFlow {
  balance: string | null;
  now(): number;
}

/**
 * The transfer in two steps, prepare and confirm, one call at a time. A failed call shows the
 * product-token text of its code; closing with a draft held cancels it on the back end first.
 */
export function useSendFlow(store: WalletStore, close: () => void, confirmed: (operationId: string) => void): SendFlow {
  const [draft, setDraft] = useState<DraftView | null>(null);
  const [recipient, setRecipient] = useState('');
  const [amount, setAmount] = useState('');
  const [error, setError] = useState<string | null>(null);
  const flight = useSingleFlight();
  const { alive } = flight;
  // Decided on a ref: a click may land before the render that shows the new draft.
  const draftRef = useRef<DraftView | null>(null);
  draftRef.current = draft;

  /** One call of the flow: a failure shows its text and is handed to `onFailure`. */
  const call = (work: () => Promise<void>, onFailure?: (code: string) => void) =>
    flight.run(async () => {
      setError(null);
      try {
        await work();
      } catch (failure) {
        if (alive.current) {
          setError(orvexText(failure));
          onFailure?.(errorCode(failure));
        }
      }
    });

  const cancelDraft = (held: DraftView) => call(() => store.cancelDraft(held.draftId).then(() => {}));

  return {
    draft,
    recipient,
    amount,
    error,
    working: flight.running,
    onRecipient: setRecipient,
    onAmount: setAmount,
    onPrepare() {
      if (flight.isRunning()) return;
      const normalised = normaliseOrvexAmount(amount);
      if (normalised === null) {
        setError(kOrvexAmountInvalidText);
        return;
      }
      void call(async () => {
        const prepared = await store.prepare({ recipient: recipient.trim(), amount: normalised });
        if (alive.current) setDraft(prepared);
      });
    },
    onEdit() {
      const held = draftRef.current;
      if (held === null) return;
      void cancelDraft(held).then((ran) => {
        if (ran && alive.current) setDraft(null);
      });
    },
    onConfirm() {
      const held = draftRef.current;
      if (held === null) return;
      void call(
        async () => {
          await store.confirm(held.draftId);
          if (!alive.current) return;
          setDraft(null);
          // The back end files the transfer under the draft's id.
          confirmed(held.draftId);
        },
        (code) => {
          if (code === 'DRAFT_EXPIRED') setDraft(null);
        },
      );
    },
    onClose() {
      if (flight.isRunning()) return;
      const held = draftRef.current;
      if (held === null) {
        close();
        return;
      }
      // The back end keeps a prepared draft until it expires; cancelling frees it now.
      void cancelDraft(held).then(() => {
        if (!alive.current) return;
        setDraft(null);
        close();
      });
    },
  };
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

function SendForm(props: SendViewProps) {
  const available = formatOrvexAmount(props.balance);
  return (
    <SubmitForm onSubmit={props.onPrepare}>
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
    </SubmitForm>
  );
}

function SendConfirmation(props: SendViewProps & { draft: DraftView }) {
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

export interface SendDialogProps {
  store: WalletStore;
  balance: string | null;
  now(): number;
  opener: HTMLElement | null;
  /** The dialog is done: closed, with any prepared draft cancelled. */
  onClose(): void;
  /** The transfer was confirmed under this operation id. */
  onConfirmed(operationId: string): void;
}

export function SendDialog({ store, balance, now, opener, onClose, onConfirmed }: SendDialogProps) {
  const flow = useSendFlow(store, onClose, onConfirmed);
  const { draft } = flow;
  const props: SendViewProps = { ...flow, balance, now };
  return (
    <Modal
      title={draft ? 'Проверьте перевод' : 'Отправить V'}
      closeDisabled={flow.working}
      onClose={props.onClose}
      opener={opener}
    >
      {draft ? <SendConfirmation {...props} draft={draft} /> : <SendForm {...props} />}
    </Modal>
  );
}
