// The screens the root chooses between.
import type { ComponentType } from 'preact';
import { Workspace } from '../workspace/Workspace';
import { BackupScreen, LoginScreen, OnboardingScreen, StartErrorScreen, UnlockScreen } from './entry';
import { EntryCard } from './parts';
import type { ScreenName, ScreenProps } from './screen';

export type ScreenComponents = Record<ScreenName, ComponentType<ScreenProps>>;

function StartingScreen({ theme, toggleTheme }: ScreenProps) {
  return (
    <EntryCard role="status" theme={theme} onToggleTheme={toggleTheme}>
      <h1 class="entry-title">Запуск кошелька…</h1>
      <p class="entry-text">Открываем защищённое хранилище на этом устройстве.</p>
    </EntryCard>
  );
}

export const kDefaultScreens: ScreenComponents = {
  starting: StartingScreen,
  'start-error': StartErrorScreen,
  onboarding: OnboardingScreen,
  unlock: UnlockScreen,
  backup: BackupScreen,
  login: LoginScreen,
  workspace: Workspace,
};
