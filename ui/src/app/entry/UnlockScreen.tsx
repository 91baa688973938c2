// Unlock: the password opens the key file, and the log-in follows at once.
import { BannerLine, EntryCard, PageTitle, PasswordField, SubmitForm } from '../parts';
import type { ScreenProps } from '../screen';
import { errorBanner, loginStep, passwordFieldState, startFlow, type FlowProps } from './flow';

type UnlockProps = FlowProps & Pick<ScreenProps, 'snapshot' | 'banner' | 'theme' | 'toggleTheme'>;

export function UnlockScreen(props: UnlockProps) {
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
        errorBanner(props.setBanner, error);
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
          <SubmitForm onSubmit={() => void submit()}>
            <PasswordField
              id="unlock-password"
              label={<label for="unlock-password">Пароль</label>}
              value={entry.password}
              placeholder="Введите пароль"
              autocomplete="current-password"
              onInput={entry.setPassword}
              {...passwordFieldState(props)}
            />
            <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null}>
              {busy === 'unlock' ? 'Открытие…' : 'Разблокировать'}
            </button>
          </SubmitForm>
        </>
      )}
    </EntryCard>
  );
}
