import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { kInitialFocusAttribute, kPageHeadingId, Modal } from './Modal';

function Body({ initialFocus = false }: { initialFocus?: boolean }) {
  const marker = initialFocus ? { [kInitialFocusAttribute]: '' } : {};
  return (
    <>
      <input aria-label="Получатель" />
      <button type="button" disabled>
        Недоступно
      </button>
      <button type="button" {...marker}>
        Далее
      </button>
    </>
  );
}

const flushMicrotasks = () => new Promise<void>((resolve) => queueMicrotask(resolve));

describe('modal focus', () => {
  it('focuses the element marked for initial focus, otherwise the title, and again when the title changes', () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <Modal title="Отправить" onClose={onClose}>
        <Body initialFocus />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByText('Далее'));

    rerender(
      <Modal title="Отправить" onClose={onClose}>
        <Body />
      </Modal>,
    );
    screen.getByLabelText('Получатель').focus();
    rerender(
      <Modal title="Подтверждение" onClose={onClose}>
        <Body />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Подтверждение' }));
    expect(screen.getByRole('dialog', { name: 'Подтверждение' })).toBeTruthy();
  });

  it('cycles Tab and Shift+Tab through the enabled controls of the card only', () => {
    render(
      <>
        <button type="button">Снаружи</button>
        <Modal title="Отправить" onClose={() => {}}>
          <Body />
        </Modal>
      </>,
    );
    const close = screen.getByRole('button', { name: 'Закрыть окно' });
    const field = screen.getByLabelText('Получатель');
    const next = screen.getByText('Далее');
    const order: Element[] = [];
    for (let i = 0; i < 4; i++) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      order.push(document.activeElement!);
    }
    expect(order).toEqual([close, field, next, close]);

    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(next);

    screen.getByText('Снаружи').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(next);
  });
});

describe('modal closing', () => {
  it.each([
    [false, 1],
    [true, 0],
  ])('Escape, backdrop and close button with closing disabled %s close %i times each', (closeDisabled, times) => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="Обновления" closeDisabled={closeDisabled} onClose={onClose}>
        <Body />
      </Modal>,
    );
    fireEvent.keyDown(screen.getByLabelText('Получатель'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(times);

    const backdrop = container.querySelector('.modal-backdrop')!;
    fireEvent.pointerDown(backdrop);
    fireEvent.pointerUp(backdrop);
    expect(onClose).toHaveBeenCalledTimes(2 * times);

    const close = screen.getByRole('button', { name: 'Закрыть окно' }) as HTMLButtonElement;
    expect(close.disabled).toBe(closeDisabled);
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(3 * times);
  });

  it('does not close for a press that began inside the card and ended on the backdrop', () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="Отправить" onClose={onClose}>
        <Body />
      </Modal>,
    );
    fireEvent.pointerDown(screen.getByRole('dialog'));
    fireEvent.pointerUp(container.querySelector('.modal-backdrop')!);
    fireEvent.pointerDown(container.querySelector('.modal-backdrop')!);
    fireEvent.pointerUp(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('focus after closing', () => {
  it.each([
    ['still there and enabled', (_opener: HTMLButtonElement) => {}, 'opener'],
    ['gone from the page', (opener: HTMLButtonElement) => opener.remove(), 'heading'],
    ['disabled', (opener: HTMLButtonElement) => (opener.disabled = true), 'heading'],
  ])('returns to the opener when it is %s, otherwise to the page heading', async (_case, change, target) => {
    const heading = document.createElement('h1');
    heading.id = kPageHeadingId;
    heading.tabIndex = -1;
    const opener = document.createElement('button');
    document.body.append(heading, opener);
    opener.focus();

    // No opener is passed: the dialog remembers what had the focus when it opened.
    const { rerender } = render(
      <Modal title="Получить" onClose={() => {}}>
        <Body />
      </Modal>,
    );
    expect(document.activeElement).not.toBe(opener);
    change(opener);
    rerender(<></>);
    await flushMicrotasks();
    expect(document.activeElement).toBe(target === 'opener' ? opener : heading);
    heading.remove();
    opener.remove();
  });
});
