// The receive dialog: the wallet address as a QR code and as text, with a copy button. The
// workspace and the log-in screen open it, each with its own copy status.
import { Icon } from '../app/icons';
import { Modal } from '../app/Modal';
import type { CopyStatus } from '../app/screen';
import { QrCode } from './qr';

export interface ReceiveDialogProps {
  symbol: string;
  address: string | null;
  copyStatus: CopyStatus;
  onCopy(): void;
  onClose(): void;
  opener: HTMLElement | null;
  closeDisabled?: boolean;
}

export function ReceiveDialog({ symbol, address, copyStatus, onCopy, onClose, opener, closeDisabled }: ReceiveDialogProps) {
  const copied = copyStatus === 'copied';
  return (
    <Modal title={`Получить ${symbol}`} onClose={onClose} opener={opener} closeDisabled={closeDisabled}>
      <div class="receive">
        {address && (
          <div class="qr-frame" role="img" aria-label="QR-код адреса кошелька">
            <QrCode text={address} />
          </div>
        )}
        <p class="field-label">Адрес кошелька</p>
        <p class="address mono">{address ?? '—'}</p>
        <p class="status-line" role="status" aria-live="polite">
          {copied && <span class="visually-hidden">Адрес скопирован</span>}
          {copyStatus === 'error' && <span class="tone-text-danger">Не удалось скопировать адрес</span>}
        </p>
        <button type="button" class="btn btn-primary btn-block" onClick={onCopy}>
          <Icon name={copied ? 'check' : 'copy'} size={16} />
          {copied ? 'Адрес скопирован' : 'Скопировать адрес'}
        </button>
      </div>
    </Modal>
  );
}
