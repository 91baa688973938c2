// Onboarding: a new wallet with its password, or one restored from a backup file.
import { isBackupPasswordAcceptable, newPasswordProblem, passwordStrength } from '../../checks';
import { BannerLine, EntryCard, PageTitle, PasswordField, SubmitForm } from '../parts';
import type { ScreenProps } from '../screen';
import { errorBanner, passwordFieldState, startFlow, withFileDialog, type FlowProps } from './flow';

type OnboardingProps = FlowProps & Pick<ScreenProps, 'banner' | 'theme' | 'toggleTheme'>;

function CreateForm(props: FlowProps) {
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
        errorBanner(props.setBanner, error);
      }
    });
  };
  const matches = entry.password !== '' && entry.password === entry.confirmation;
  return (
    <SubmitForm onSubmit={() => void submit()}>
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
        autocomplete="new-password"
        onInput={entry.setPassword}
        {...passwordFieldState(props)}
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
        autocomplete="new-password"
        onInput={entry.setConfirmation}
        {...passwordFieldState(props)}
      />
      <p class="hint">Запишите пароль — без него доступ к кошельку не восстановить.</p>
      <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
        {busy === 'create' ? 'Создание…' : 'Создать кошелёк'}
      </button>
    </SubmitForm>
  );
}

function ImportForm(props: FlowProps) {
  const { entry, busy } = props;
  const submit = async () => {
    if (!startFlow(props)) return;
    if (!isBackupPasswordAcceptable(entry.password)) {
      props.setBanner({ tone: 'error', text: 'Проверьте длину пароля резервной копии (от 12 символов).' });
      return;
    }
    const password = entry.password;
    entry.clearPasswords();
    await props.runBusy('import', () =>
      withFileDialog(
        props.setBanner,
        () => props.store.import(password),
        'Кошелёк успешно восстановлен из резервной копии.',
        'Выбор файла отменён. Текущее состояние не изменено.',
      ),
    );
  };
  return (
    <SubmitForm onSubmit={() => void submit()}>
      <PasswordField
        id="import-password"
        label={<label for="import-password">Пароль резервной копии</label>}
        value={entry.password}
        placeholder="Введите пароль от файла"
        autocomplete="current-password"
        onInput={entry.setPassword}
        {...passwordFieldState(props)}
      />
      <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
        {busy === 'import' ? 'Проверка файла…' : 'Выбрать файл и восстановить'}
      </button>
    </SubmitForm>
  );
}

export function OnboardingScreen(props: OnboardingProps) {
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
