// The card shown when the first connection to the back end failed, with its retry.
import { EntryCard } from '../parts';
import type { ScreenProps } from '../screen';

type StartErrorProps = Pick<ScreenProps, 'startError' | 'retry' | 'theme' | 'toggleTheme'>;

export function StartErrorScreen({ startError, retry, theme, toggleTheme }: StartErrorProps) {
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
