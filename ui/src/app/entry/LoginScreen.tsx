// The network log-in, with the address to share and the access code for a first log-in.
import { useEffect, useRef } from 'preact/hooks';
import { kAccessCodeMaxLength } from '../../checks';
import { ReceiveDialog } from '../../workspace/ReceiveDialog';
import { Icon } from '../icons';
import { BannerLine, EntryCard, LockButton, PageTitle, SubmitForm } from '../parts';
import type { ScreenProps } from '../screen';
import { loginStep, startFlow, type FlowProps } from './flow';

type LoginProps = FlowProps &
  Pick<
    ScreenProps,
    | 'snapshot'
    | 'banner'
    | 'theme'
    | 'toggleTheme'
    | 'lock'
    | 'copyStatus'
    | 'copyAddress'
    | 'receiveOpen'
    | 'receiveOpener'
    | 'openReceive'
    | 'closeReceive'
  >;

export function LoginScreen(props: LoginProps) {
  const { entry, busy, snapshot } = props;
  const wallet = snapshot?.wallet;
  const address = wallet?.address ?? null;
  const codeField = useRef<HTMLInputElement>(null);
  const focusCode = useRef(false);

  // The field is disabled while the refused log-in is still busy; it takes the focus as soon
  // as it can.
  useEffect(() => {
    if (entry.unregistered) focusCode.current = true;
  }, [entry.unregistered]);
  useEffect(() => {
    if (focusCode.current && busy === null && codeField.current) {
      focusCode.current = false;
      codeField.current.focus();
    }
  }, [entry.unregistered, busy]);

  const login = async () => {
    if (!startFlow(props)) return;
    await props.runBusy('login', () => loginStep(props));
  };

  const copied = props.copyStatus === 'copied';
  return (
    <EntryCard
      theme={props.theme}
      onToggleTheme={props.toggleTheme}
      extras={<LockButton disabled={busy === 'lock'} onLock={() => void props.lock()} />}
    >
      <PageTitle>{entry.unregistered ? 'Подключение к организации' : 'Вход в сеть'}</PageTitle>
      <div class="info-box">
        <div class="info-row">
          <span class="info-label">Сеть</span>
          <span class="info-value">
            <span class="sync-dot" aria-hidden="true" /> {wallet?.network.name}
          </span>
        </div>
        <div class="info-row">
          <span class="info-label">Адрес</span>
          <span class="info-actions">
            <button type="button" class="btn btn-small" onClick={() => void props.copyAddress()}>
              <Icon name={copied ? 'check' : 'copy'} size={16} />
              {copied ? 'Скопировано' : 'Копировать'}
            </button>
            <button type="button" class="btn btn-small" onClick={(event) => props.openReceive(event.currentTarget)}>
              <Icon name="qr" size={16} />
              QR
            </button>
          </span>
        </div>
        <p class="address mono">{address ?? '—'}</p>
      </div>
      <SubmitForm onSubmit={() => void login()}>
        <div class="field">
          <label for="access-code">Код подключения</label>
          <input
            id="access-code"
            class="input"
            ref={codeField}
            value={entry.accessCode}
            maxLength={kAccessCodeMaxLength}
            autocomplete="off"
            spellcheck={false}
            placeholder="Код от администратора"
            disabled={busy !== null}
            onInput={(event) => {
              entry.setAccessCode(event.currentTarget.value.slice(0, kAccessCodeMaxLength));
              props.setBanner(null);
            }}
          />
        </div>
        {!entry.unregistered && <p class="hint">Только для первого входа. Если кошелёк уже подключён, оставьте пустым.</p>}
        <BannerLine banner={props.banner} />
        <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
          {busy === 'login' ? 'Подключение…' : entry.unregistered ? 'Подключиться' : 'Войти'}
        </button>
      </SubmitForm>
      {props.receiveOpen && (
        <ReceiveDialog
          symbol={wallet?.network.nativeSymbol ?? ''}
          address={address}
          copyStatus={props.copyStatus}
          onCopy={() => void props.copyAddress()}
          onClose={props.closeReceive}
          opener={props.receiveOpener}
        />
      )}
    </EntryCard>
  );
}
