// The screens before the workspace: onboarding, unlock, backup and the network log-in. Each
// flow checks what it can locally first, so input that cannot succeed never reaches the back
// end, and runs under the root's busy action so that two flows never overlap.
import { useEffect, useRef } from 'preact/hooks';
import { errorCode } from '../bridge/errors';
import { isBackupPasswordAcceptable, kAccessCodeMaxLength, newPasswordProblem, passwordStrength } from '../checks';
import { generalText } from '../texts';
import { ReceiveDialog } from '../workspace/ReceiveDialog';
import { Icon } from './icons';
import { kPageHeadingId } from './Modal';
import { BannerLine, EntryCard, LockButton, PasswordField } from './parts';
import type { ScreenProps } from './screen';

const kDialogCancelled = 'DIALOG_CANCELLED';

function errorBanner(props: ScreenProps, error: unknown) {
  const text = generalText(error);
  if (text !== '') props.setBanner({ tone: 'error', text });
}

/** Starts a flow: nothing while another one runs, otherwise the banner is cleared first. */
function startFlow(props: ScreenProps): boolean {
  if (props.busy !== null) return false;
  props.setBanner(null);
  return true;
}

/**
 * The log-in that ends both the log-in button's flow and an unlock. A failure after the wallet
 * locked meanwhile says nothing: the unlock screen that follows explains itself. The code is
 * a secret: once the back end has answered, either way, the page keeps no copy of it.
 */
async function loginStep(props: ScreenProps) {
  const { store, entry } = props;
  try {
    await store.login(entry.currentAccessCode());
    entry.setUnregistered(false);
  } catch (error) {
    if (store.get()?.wallet.locked) return;
    if (errorCode(error) === 'WALLET_UNREGISTERED') entry.setUnregistered(true);
    errorBanner(props, error);
  } finally {
    entry.setAccessCode('');
  }
}

function PageTitle({ children }: { children: string }) {
  return (
    <h1 class="entry-title" id={kPageHeadingId} tabIndex={-1}>
      {children}
    </h1>
  );
}

export function StartErrorScreen({ startError, retry, theme, toggleTheme }: ScreenProps) {
  return (
    <EntryCard
      role="alert"
      theme={theme}
      onToggleTheme={toggleTheme}
      extras={<span class="badge tone-danger">Ошибка запуска</span>}
    >
      <h1 class="entry-title">Не удалось открыть кошелёк</h1>
      <p class="entry-text">{startError}</p>
      <button type="button" class="btn btn-primary btn-block" onClick={retry}>
        Повторить попытку
      </button>
    </EntryCard>
  );
}

function CreateForm(props: ScreenProps) {
  const { entry, busy } = props;
  const strength = passwordStrength(entry.password);
  const submit = async () => {
    if (!startFlow(props)) return;
    const problem = newPasswordProblem(entry.password);
    if (problem !== null) {
      props.setBanner({ tone: 'error', text: problem });
      return;
    }
    if (entry.password !== entry.confirmation) {
      props.setBanner({ tone: 'error', text: 'Пароли не совпадают. Проверьте ввод.' });
      return;
    }
    const password = entry.password;
    entry.clearPasswords();
    await props.runBusy('create', async () => {
      try {
        await props.store.create(password);
      } catch (error) {
        errorBanner(props, error);
      }
    });
  };
  const toggle = () => entry.setShowPassword(!entry.showPassword);
  const matches = entry.password !== '' && entry.password === entry.confirmation;
  return (
    <form
      class="form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <PasswordField
        id="create-password"
        label={
          <div class="label-row">
            <label for="create-password">Пароль</label>
            <span class={`strength tone-text-${strength.tone}`}>{strength.label}</span>
          </div>
        }
        value={entry.password}
        placeholder="Не менее 12 символов"
        shown={entry.showPassword}
        disabled={busy !== null}
        autocomplete="new-password"
        onInput={entry.setPassword}
        onToggleShown={toggle}
      />
      <div class="meter" aria-hidden="true">
        {[1, 2, 3, 4].map((n) => (
          <span key={n} class={strength.level >= n ? 'meter-bar lit' : 'meter-bar'} data-tone={strength.tone} />
        ))}
      </div>
      <PasswordField
        id="create-confirmation"
        label={
          <div class="label-row">
            <label for="create-confirmation">Повторите пароль</label>
            {entry.confirmation !== '' && (
              <span class={matches ? 'tone-text-success' : 'tone-text-warning'}>
                {matches ? 'Совпадает' : 'Не совпадает'}
              </span>
            )}
          </div>
        }
        value={entry.confirmation}
        placeholder="Ещё раз"
        shown={entry.showPassword}
        disabled={busy !== null}
        autocomplete="new-password"
        onInput={entry.setConfirmation}
        onToggleShown={toggle}
      />
      <p class="hint">Запишите пароль — без него доступ к кошельку не восстановить.</p>
      <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
        {busy === 'create' ? 'Создание…' : 'Создать кошелёк'}
      </button>
    </form>
  );
}

function ImportForm(props: ScreenProps) {
  const { entry, busy } = props;
  const submit = async () => {
    if (!startFlow(props)) return;
    if (!isBackupPasswordAcceptable(entry.password)) {
      props.setBanner({ tone: 'error', text: 'Проверьте длину пароля резервной копии (от 12 символов).' });
      return;
    }
    const password = entry.password;
    entry.clearPasswords();
    await props.runBusy('import', async () => {
      try {
        await props.store.import(password);
        props.setBanner({ tone: 'success', text: 'Кошелёк успешно восстановлен из резервной копии.' });
      } catch (error) {
        if (errorCode(error) === kDialogCancelled) {
          props.setBanner({ tone: 'info', text: 'Выбор файла отменён. Текущее состояние не изменено.' });
        } else {
          errorBanner(props, error);
        }
      }
    });
  };
  return (
    <form
      class="form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <PasswordField
        id="import-password"
        label={<label for="import-password">Пароль резервной копии</label>}
        value={entry.password}
        placeholder="Введите пароль от файла"
        shown={entry.showPassword}
        disabled={busy !== null}
        autocomplete="current-password"
        onInput={entry.setPassword}
        onToggleShown={() => entry.setShowPassword(!entry.showPassword)}
      />
      <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
        {busy === 'import' ? 'Проверка файла…' : 'Выбрать файл и восстановить'}
      </button>
    </form>
  );
}

export function OnboardingScreen(props: ScreenProps) {
  const { entry } = props;
  const tabs = [
    ['create', 'Создать'],
    ['import', 'Из файла'],
  ] as const;
  return (
    <EntryCard theme={props.theme} onToggleTheme={props.toggleTheme}>
      <PageTitle>Кошелёк Orvex</PageTitle>
      <div class="tabs" role="tablist" aria-label="Способ настройки кошелька">
        {tabs.map(([tab, label]) => (
          <button
            key={tab}
            type="button"
            role="tab"
            id={`tab-${tab}`}
            aria-selected={entry.tab === tab}
            aria-controls="onboarding-panel"
            tabIndex={entry.tab === tab ? 0 : -1}
            class={entry.tab === tab ? 'tab selected' : 'tab'}
            onClick={() => {
              if (entry.tab !== tab) {
                entry.setTab(tab);
                props.setBanner(null);
              }
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <BannerLine banner={props.banner} />
      <div id="onboarding-panel" role="tabpanel" aria-labelledby={`tab-${entry.tab}`}>
        {entry.tab === 'create' ? <CreateForm {...props} /> : <ImportForm {...props} />}
      </div>
    </EntryCard>
  );
}

export function UnlockScreen(props: ScreenProps) {
  const { entry, busy, snapshot } = props;
  const locked = snapshot?.wallet.locked ?? true;
  const submit = async () => {
    if (!startFlow(props)) return;
    if (entry.password === '') {
      props.setBanner({ tone: 'error', text: 'Введите пароль для разблокировки.' });
      return;
    }
    const password = entry.password;
    entry.clearPasswords();
    await props.runBusy('unlock', async () => {
      try {
        await props.store.unlock(password);
      } catch (error) {
        errorBanner(props, error);
        return;
      }
      const held = props.store.get();
      if (held && !held.wallet.locked && !held.wallet.backupRequired) await loginStep(props);
    });
  };
  return (
    <EntryCard theme={props.theme} onToggleTheme={props.toggleTheme}>
      <PageTitle>{locked ? 'Вход в кошелёк' : 'Открытие…'}</PageTitle>
      {locked && (
        <>
          <BannerLine banner={props.banner} />
          <form
            class="form"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              void submit();
            }}
          >
            <PasswordField
              id="unlock-password"
              label={<label for="unlock-password">Пароль</label>}
              value={entry.password}
              placeholder="Введите пароль"
              shown={entry.showPassword}
              disabled={busy !== null}
              autocomplete="current-password"
              onInput={entry.setPassword}
              onToggleShown={() => entry.setShowPassword(!entry.showPassword)}
            />
            <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
              {busy === 'unlock' ? 'Открытие…' : 'Разблокировать'}
            </button>
          </form>
        </>
      )}
    </EntryCard>
  );
}

export function BackupScreen(props: ScreenProps) {
  const { busy } = props;
  const save = async () => {
    if (!startFlow(props)) return;
    await props.runBusy('export', async () => {
      try {
        await props.store.export();
        props.setBanner({ tone: 'success', text: 'Резервная копия успешно сохранена на диск.' });
      } catch (error) {
        if (errorCode(error) === kDialogCancelled) {
          props.setBanner({ tone: 'info', text: 'Сохранение резервной копии отменено.' });
        } else {
          errorBanner(props, error);
        }
      }
    });
  };
  return (
    <EntryCard
      theme={props.theme}
      onToggleTheme={props.toggleTheme}
      extras={<LockButton disabled={busy !== null} onLock={() => void props.lock()} />}
    >
      <PageTitle>Резервная копия</PageTitle>
      <p class="entry-text">
        Сохраните зашифрованный файл кошелька отдельно от компьютера. Он понадобится вместе с паролем для
        восстановления доступа.
      </p>
      <BannerLine banner={props.banner} />
      <button type="button" class="btn btn-primary btn-block" disabled={busy !== null} onClick={() => void save()}>
        <Icon name="backup" size={16} />
        {busy === 'export' ? 'Сохранение…' : 'Сохранить файл'}
      </button>
    </EntryCard>
  );
}

export function LoginScreen(props: ScreenProps) {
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
      <form
        class="form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void login();
        }}
      >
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
      </form>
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
