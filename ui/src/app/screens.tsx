// The screens the root chooses between. Starting and start error are complete; the others
// are placeholders that only name the screen until their own views replace them here.
import type { ComponentType } from 'preact';
import { kPageHeadingId } from './Modal';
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

function StartErrorScreen({ startError, retry }: ScreenProps) {
  return (
    <main class="entry">
      <section class="entry-card" role="alert">
        <h1 class="entry-title">Не удалось открыть кошелёк</h1>
        <p class="entry-text">{startError}</p>
        <button type="button" class="btn btn-primary" onClick={retry}>
          Повторить попытку
        </button>
      </section>
    </main>
  );
}

function placeholder(title: string): ComponentType<ScreenProps> {
  return function PlaceholderScreen() {
    return (
      <main class="entry">
        <section class="entry-card">
          <h1 class="entry-title" id={kPageHeadingId} tabIndex={-1}>
            {title}
          </h1>
        </section>
      </main>
    );
  };
}

export const kDefaultScreens: ScreenComponents = {
  starting: StartingScreen,
  'start-error': StartErrorScreen,
  onboarding: placeholder('Кошелёк Orvex'),
  unlock: placeholder('Вход в кошелёк'),
  backup: placeholder('Резервная копия'),
  login: placeholder('Вход в сеть'),
  workspace: placeholder('Orvex'),
};
