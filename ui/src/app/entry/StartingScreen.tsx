// The card shown while the interface connects to the back end.
import { EntryCard } from '../parts';
import type { ScreenProps } from '../screen';

export function StartingScreen({ theme, toggleTheme }: Pick<ScreenProps, 'theme' | 'toggleTheme'>) {
  return (
    <EntryCard role="status" theme={theme} onToggleTheme={toggleTheme}>
      <h1 class="entry-title">Запуск кошелька…</h1>
      <p class="entry-text">Открываем защищённое хранилище на этом устройстве.</p>
    </EntryCard>
  );
}
