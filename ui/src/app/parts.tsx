// Pieces every screen shares: the brand with the update trigger, the theme button, the lock
// button, banners, the page title, forms and the password field.
import type { ComponentChildren, JSX } from 'preact';
import { editionName, useUpdates } from '../updates/UpdatePanel';
import type { Theme } from '../theme';
import { Icon } from './icons';
import { kPageHeadingId } from './Modal';
import type { Banner } from './screen';

/** The product mark: drawn here so that the page loads no image. */
function ProductMark() {
  return (
    <svg class="brand-mark" width="30" height="30" viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect width="32" height="32" rx="9" fill="var(--accent)" />
      <circle cx="16" cy="16" r="7.5" fill="none" stroke="#fff" stroke-width="2.6" />
      <path d="M9 23 23 9" stroke="#fff" stroke-width="2.6" stroke-linecap="round" />
    </svg>
  );
}

export function Brand({ subtitle }: { subtitle?: string }) {
  const { state, openDialog } = useUpdates();
  const available = state.status === 'available';
  return (
    <div class="brand">
      <ProductMark />
      <div class="brand-text">
        <span class="brand-name">{editionName(state)}</span>
        <button
          type="button"
          class={available ? 'update-trigger available' : 'update-trigger'}
          aria-label={available ? `Доступно обновление ${state.version ?? ''}` : 'Обновления приложения'}
          onClick={(event) => openDialog(event.currentTarget)}
        >
          {available ? `Доступна ${state.version ?? ''}` : `${state.currentVersion} · Обновления`}
        </button>
        {subtitle && <span class="brand-subtitle">{subtitle}</span>}
      </div>
    </div>
  );
}

export function ThemeButton({ theme, onToggle }: { theme: Theme; onToggle(): void }) {
  const light = theme === 'light';
  return (
    <button
      type="button"
      class="icon-button"
      aria-label={light ? 'Включить тёмную тему' : 'Включить светлую тему'}
      title={light ? 'Тёмная тема' : 'Светлая тема'}
      onClick={onToggle}
    >
      <Icon name={light ? 'moon' : 'sun'} />
    </button>
  );
}

export function LockButton({ disabled, onLock }: { disabled: boolean; onLock(): void }) {
  return (
    <button type="button" class="btn btn-small" disabled={disabled} onClick={onLock}>
      <Icon name="lock" size={16} />
      Заблокировать
    </button>
  );
}

/** An error banner interrupts (alert); success and info are announced politely. */
export function BannerLine({ banner }: { banner: Banner | null }) {
  if (banner === null) return null;
  return (
    <p class={`banner tone-${banner.tone}`} role={banner.tone === 'error' ? 'alert' : 'status'}>
      {banner.text}
    </p>
  );
}

interface PasswordFieldProps {
  label: ComponentChildren;
  id: string;
  value: string;
  placeholder: string;
  shown: boolean;
  disabled: boolean;
  autocomplete: string;
  onInput(value: string): void;
  onToggleShown(): void;
  inputRef?: JSX.HTMLAttributes<HTMLInputElement>['ref'];
}

export function PasswordField(props: PasswordFieldProps) {
  return (
    <div class="field">
      {props.label}
      <div class="input-row">
        <input
          id={props.id}
          class="input"
          type={props.shown ? 'text' : 'password'}
          value={props.value}
          placeholder={props.placeholder}
          disabled={props.disabled}
          autocomplete={props.autocomplete}
          spellcheck={false}
          ref={props.inputRef}
          onInput={(event) => props.onInput(event.currentTarget.value)}
        />
        <button
          type="button"
          class="icon-button input-action"
          aria-label={props.shown ? 'Скрыть пароль' : 'Показать пароль'}
          title={props.shown ? 'Скрыть пароль' : 'Показать пароль'}
          onClick={props.onToggleShown}
        >
          <Icon name={props.shown ? 'eyeOff' : 'eye'} />
        </button>
      </div>
    </div>
  );
}

/** One centred card with the brand at the left of its top bar and the buttons at the right. */
export function EntryCard({
  extras,
  theme,
  onToggleTheme,
  role,
  children,
}: {
  extras?: ComponentChildren;
  theme: Theme;
  onToggleTheme(): void;
  role?: 'alert' | 'status';
  children?: ComponentChildren;
}) {
  return (
    <main class="entry">
      <section class="entry-card" role={role}>
        <div class="entry-top">
          <Brand />
          <div class="entry-tools">
            {extras}
            <ThemeButton theme={theme} onToggle={onToggleTheme} />
          </div>
        </div>
        {children}
      </section>
    </main>
  );
}

/** The title of an entry card; the focus lands here when a dialog's opener is gone. */
export function PageTitle({ children }: { children: string }) {
  return (
    <h1 class="entry-title" id={kPageHeadingId} tabIndex={-1}>
      {children}
    </h1>
  );
}

/** A form the interface checks itself, so the browser's own validation stays off. */
export function SubmitForm({ onSubmit, children }: { onSubmit(): void; children?: ComponentChildren }) {
  return (
    <form
      class="form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
}
