import { describe, expect, it } from 'vitest';
import { generalText, isFinalStatus, kFallbackText, orvexText, statusLook } from './texts';

describe('failure texts', () => {
  it.each([
    ['INVALID_ORVEX_REQUEST', kFallbackText],
    ['UNKNOWN_ERROR', kFallbackText],
    ['toString', kFallbackText], // a code never finds anything on a prototype
    ['__proto__', kFallbackText],
    ['DIALOG_CANCELLED', ''],
    ['RECIPIENT_FORBIDDEN', 'Перевод на этот адрес для выбранного актива недоступен. Сверьте адрес и актив.'],
    ['invalid keystore or password', 'Неверный пароль или повреждённая копия кошелька.'],
    [{ code: 'LOCKED' }, 'Разблокируйте кошелёк, чтобы продолжить.'],
    [{ code: 7 }, kFallbackText],
    [new Error('LOCKED'), kFallbackText],
    [null, kFallbackText],
  ])('general text of %j', (failure, text) => {
    expect(generalText(failure)).toBe(text);
  });

  it.each([
    ['RECIPIENT_FORBIDDEN', 'Этот адрес не может получать V. Сверьте адрес с получателем.'],
    ['INVALID_AMOUNT', 'Введите положительную сумму с точностью до 4 знаков.'],
    ['DRAFT_EXPIRED', 'Время подтверждения истекло. Подготовьте перевод снова.'], // from the general table
    ['DRAFT_NOT_FOUND', 'Черновик перевода истёк. Подготовьте перевод заново.'],
    [{ code: 'INSUFFICIENT_FUNDS' }, 'На балансе недостаточно V.'],
    ['DIALOG_CANCELLED', ''],
    ['INVALID_ORVEX_REQUEST', kFallbackText],
    ['hasOwnProperty', kFallbackText],
  ])('workspace text of %j', (failure, text) => {
    expect(orvexText(failure)).toBe(text);
  });
});

describe('operation statuses', () => {
  it.each([
    ['saved', 'Проверяем результат', 'pending', 'info', false],
    ['queued', 'Принят', 'pending', 'info', false],
    ['submitted', 'Ожидает подтверждения', 'pending', 'info', false],
    ['unknown', 'Проверяем результат', 'pending', 'info', false],
    ['confirmed', 'Подтверждён', 'confirmed', 'success', true],
    ['failed', 'Не выполнен', 'failed', 'danger', true],
    ['constructor', 'Проверяем результат', 'pending', 'info', false],
  ])('%s', (status, label, chip, tone, final) => {
    expect(statusLook(status)).toEqual({ label, chip, tone });
    expect(isFinalStatus(status)).toBe(final);
  });
});
