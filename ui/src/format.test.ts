import { describe, expect, it } from 'vitest';
import {
  formatCreatedAt,
  formatDraftAmount,
  formatOrvexAmount,
  formatSyncTime,
  parseDateTime,
  shortAddress,
  shortOperationId,
} from './format';

describe('product-token amount display', () => {
  it.each([
    ['12345', '1,2345'],
    ['10000', '1'],
    ['5', '0,0005'],
    ['0', '0'],
    ['12340', '1,234'],
    ['123456789012345678901234567890', '12345678901234567890123456,789'],
    ['0123', '—'],
    ['00', '—'],
    ['', '—'],
    ['-5', '—'],
    ['1.5', '—'],
    [null, '—'],
    [undefined, '—'],
  ])('%j → %j', (baseUnits, shown) => {
    expect(formatOrvexAmount(baseUnits)).toBe(shown);
  });

  it('shows a draft amount with the Russian decimal comma', () => {
    expect(formatDraftAmount('1.50')).toBe('1,50');
    expect(formatDraftAmount('7')).toBe('7');
  });
});

describe('short forms', () => {
  const address = '0x52908400098527886e0f7030069857d2e4169ee7';

  it.each([
    [address, '0x5290…9ee7'],
    ['0x1234567890abcd', '0x1234567890abcd'], // exactly 16 characters
    ['0x1234567890abcde', '0x1234…bcde'],
    ['', '—'],
    [null, '—'],
  ])('address %j → %j', (text, shown) => {
    expect(shortAddress(text)).toBe(shown);
  });

  it.each([
    ['3f0c9a52-6a1e-4d8e-9b7a-1c2d3e4f5a6b', '3f0c9a52-6…4f5a6b'],
    ['123456789012345678', '123456789012345678'], // exactly 18 characters
    ['', '—'],
  ])('operation id %j → %j', (text, shown) => {
    expect(shortOperationId(text)).toBe(shown);
  });
});

describe('times', () => {
  it.each([
    ['1970-01-01T00:00:00Z', 0],
    ['1970-01-01T00:00:00.0019Z', 1],
    ['1970-01-01T01:00:00+01:00', 0],
    ['1970-01-01 00:00:00z', 0],
    ['2024-02-29T12:00:00-03:30', Date.UTC(2024, 1, 29, 15, 30)],
    ['2016-12-31T23:59:60Z', Date.UTC(2016, 11, 31, 23, 59, 59, 999)],
    ['2023-02-29T00:00:00Z', null],
    ['2024-01-05t10:00:00Z', Date.UTC(2024, 0, 5, 10)],
    ['2024-01-05X10:00:00Z', null], // only T, t or a space joins date and time
    ['2024-01-05/10:00:00Z', null],
    ['2024-01-05T10:00:00', null], // no offset
    ['2024-01-05T24:00:00Z', null],
    ['2024-13-01T00:00:00Z', null],
    ['2024-01-05T10:00:00+24:00', null],
    ['2024-01-05', null],
    ['January 5, 2024', null],
    ['', null],
  ])('reads %j as %j', (text, millis) => {
    expect(parseDateTime(text)).toBe(millis);
  });

  // The tests run in Europe/Moscow, three hours ahead of UTC all year.
  it.each([
    ['2024-01-05T11:07:00Z', '05 янв., 14:07'],
    ['2024-05-31T22:30:00.5Z', '01 июн., 01:30'],
    ['2024-09-09T09:09:00+09:00', '09 сент., 03:09'],
    ['not a time', ''],
    ['', ''],
    [null, ''],
  ])('shows the creation time %j as %j', (text, shown) => {
    expect(formatCreatedAt(text)).toBe(shown);
  });

  it.each([
    [Date.UTC(2024, 0, 5, 21, 5, 59), '00:05'],
    [8.64e15, '03:00'], // the last instant a date can hold
    [8.64e15 + 1, ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
  ])('shows the time of the last synchronisation %s as %j', (millis, shown) => {
    expect(formatSyncTime(millis)).toBe(shown);
  });
});
