// The one dialog frame of the interface. It keeps keyboard focus inside the card while open
// and gives it back when it closes, so a keyboard user never lands behind the backdrop.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icon } from './icons';

/** Mark the element that should take the focus when the dialog opens. */
export const kInitialFocusAttribute = 'data-initial-focus';

/** The page heading that takes the focus when the dialog's opener is gone. */
export const kPageHeadingId = 'overview-title';

export interface ModalProps {
  title: string;
  subtitle?: ComponentChildren;
  /** While set, neither the close button, Escape nor the backdrop closes the dialog. */
  closeDisabled?: boolean;
  onClose: () => void;
  /** Where the focus returns; the element focused when the dialog opened when not given. */
  opener?: HTMLElement | null;
  children?: ComponentChildren;
}

const kFocusable =
  'button, [href], input, select, textarea, summary, [tabindex], [contenteditable="true"]';

function isEnabled(element: Element): boolean {
  return !element.matches(':disabled');
}

function focusableIn(card: HTMLElement): HTMLElement[] {
  return Array.from(card.querySelectorAll<HTMLElement>(kFocusable)).filter(
    (element) =>
      element.tabIndex >= 0 &&
      isEnabled(element) &&
      !(element instanceof HTMLInputElement && element.type === 'hidden') &&
      element.closest('[hidden], [inert]') === null,
  );
}

// Every dialog's title gets an id of its own for the card to name itself by.
let titleCount = 0;

export function Modal({ title, subtitle, closeDisabled = false, onClose, opener, children }: ModalProps) {
  const [titleId] = useState(() => `modal-title-${++titleCount}`);
  const cardRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const pressedOnBackdrop = useRef(false);
  const [focusedAtOpen] = useState(() => document.activeElement as HTMLElement | null);

  // The document-wide key handler is installed once; it reads the latest props from here.
  const latest = useRef({ onClose, closeDisabled, returnTo: opener ?? focusedAtOpen });
  latest.current = { onClose, closeDisabled, returnTo: opener ?? focusedAtOpen };

  useLayoutEffect(() => {
    const card = cardRef.current;
    const marked = card?.querySelector<HTMLElement>(`[${kInitialFocusAttribute}]`);
    (marked ?? titleRef.current)?.focus();
  }, [title]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const card = cardRef.current;
      if (!card) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (!latest.current.closeDisabled) latest.current.onClose();
        return;
      }
      if (event.key !== 'Tab') return;
      // Tab is moved by hand in both directions so that the focus cannot leave the card,
      // whatever element holds it now.
      event.preventDefault();
      const items = focusableIn(card);
      if (items.length === 0) {
        titleRef.current?.focus();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      let next: number;
      if (at === -1) next = event.shiftKey ? items.length - 1 : 0;
      else next = (at + (event.shiftKey ? items.length - 1 : 1)) % items.length;
      items[next].focus();
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      const returnTo = latest.current.returnTo;
      // Wait for the render that removed the dialog to finish: the opener may be going away
      // or turning disabled in that same render, and the page heading may just be arriving.
      queueMicrotask(() => {
        if (returnTo && returnTo.isConnected && isEnabled(returnTo)) {
          returnTo.focus();
        } else {
          document.getElementById(kPageHeadingId)?.focus();
        }
      });
    };
  }, []);

  return (
    <div
      class="modal-backdrop"
      onPointerDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onPointerUp={(event) => {
        const pressed = pressedOnBackdrop.current;
        pressedOnBackdrop.current = false;
        // Only a press that also began on the backdrop closes: a drag that starts inside the
        // card (selecting text, say) and ends outside must not throw the dialog away.
        if (pressed && event.target === event.currentTarget && !latest.current.closeDisabled) {
          latest.current.onClose();
        }
      }}
    >
      <div class="modal-card" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={cardRef}>
        <header class="modal-header">
          <div class="modal-heading">
            <h2 id={titleId} class="modal-title" tabIndex={-1} ref={titleRef}>
              {title}
            </h2>
            {subtitle != null && <p class="modal-subtitle">{subtitle}</p>}
          </div>
          <button
            type="button"
            class="icon-button"
            aria-label="Закрыть окно"
            title="Закрыть окно"
            disabled={closeDisabled}
            onClick={() => {
              if (!latest.current.closeDisabled) latest.current.onClose();
            }}
          >
            <Icon name="close" />
          </button>
        </header>
        <div class="modal-body">{children}</div>
      </div>
    </div>
  );
}
