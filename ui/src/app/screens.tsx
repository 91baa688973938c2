// The screens the root chooses between.
import type { ComponentType } from 'preact';
import { Workspace } from '../workspace/Workspace';
import { BackupScreen, LoginScreen, OnboardingScreen, StartErrorScreen, UnlockScreen } from './entry';
import type { ScreenName, ScreenProps } from './screen';

export type ScreenComponents = Record<ScreenName, ComponentType<ScreenProps>>;

function StartingScreen() {
  return (
    <main class="entry">
      <section class="entry-card" role="status">
        <h1 class="entry-title">Запуск кошелька…</h1>
        <p class="entry-text">Открываем защищённое хранилище на этом устройстве.</p>
      </section>
    </main>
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
