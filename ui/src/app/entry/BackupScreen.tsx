// The backup a new wallet requires before anything else: the key file saved elsewhere.
import { Icon } from '../icons';
import { BannerLine, EntryCard, LockButton, PageTitle } from '../parts';
import type { ScreenProps } from '../screen';
import { startFlow, withFileDialog } from './flow';

type BackupProps = Pick<
  ScreenProps,
  'store' | 'busy' | 'banner' | 'setBanner' | 'runBusy' | 'lock' | 'theme' | 'toggleTheme'
>;

export function BackupScreen(props: BackupProps) {
  const { busy } = props;
  const save = async () => {
    if (!startFlow(props)) return;
    await props.runBusy('export', () =>
      withFileDialog(
        props.setBanner,
        () => props.store.export(),
        'Резервная копия успешно сохранена на диск.',
        'Сохранение резервной копии отменено.',
      ),
    );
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
