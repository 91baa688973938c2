// How amounts, addresses, ids and times read on screen. Every function takes the raw text of
// the back end and never throws: a value it cannot read shows as "—" or as nothing.

/** Shown in place of a value that is missing or cannot be read. */
export const kNoValue = '—';

const kOrvexDecimals = 4;

/**
 * A product-token amount in base units ("12345") as the user reads it ("1,2345"). Only "0" or
 * digits without a leading zero are read; anything else shows "—".
 */
export function formatOrvexAmount(baseUnits: string | null | undefined): string {
  if (baseUnits == null || !(baseUnits === '0' || /^[1-9][0-9]*$/.test(baseUnits))) return kNoValue;
  const padded = baseUnits.padStart(kOrvexDecimals + 1, '0');
  const whole = padded.slice(0, -kOrvexDecimals);
  const fraction = padded.slice(-kOrvexDecimals).replace(/0+$/, '');
  return fraction === '' ? whole : `${whole},${fraction}`;
}

/** A draft's amount is already decimal text; only the point becomes the Russian comma. */
export function formatDraftAmount(decimal: string): string {
  return decimal.replace('.', ',');
}

// Counted in code points so that a cut never splits a character in two.
function shorten(text: string, fullUpTo: number, head: number, tail: number): string {
  const chars = Array.from(text);
  if (chars.length <= fullUpTo) return text;
  return `${chars.slice(0, head).join('')}…${chars.slice(-tail).join('')}`;
}

/** "0x1234…abcd" for a full address; short texts in full; "—" when there is none. */
export function shortAddress(address: string | null | undefined): string {
  if (!address) return kNoValue;
  return shorten(address, 16, 6, 4);
}

/** An operation id cut to its first 10 and last 6 characters when longer than 18. */
export function shortOperationId(operationId: string | null | undefined): string {
  if (!operationId) return kNoValue;
  return shorten(operationId, 18, 10, 6);
}

// Date and time are joined by "T" (either case) or, as RFC 3339 permits, a space.
const kRfc3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// Date.UTC reads the years 0 to 99 as 1900 to 1999; setting the full year avoids that.
function utcMillis(year: number, monthIndex: number, day: number, h: number, min: number, s: number, ms: number) {
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex, day);
  date.setUTCHours(h, min, s, ms);
  return date.getTime();
}

function daysInMonth(year: number, month: number): number {
  return new Date(utcMillis(year, month, 0, 0, 0, 0, 0)).getUTCDate();
}

/**
 * Reads an RFC 3339 date-time text into Unix milliseconds, or null. Strict, because a lenient
 * date reader would show a made-up time for a text the service never meant as one.
 */
export function parseDateTime(text: string): number | null {
  const m = kRfc3339.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;
  let offsetMinutes = 0;
  if (m[9] !== undefined) {
    const offsetHours = Number(m[10]);
    const offsetMins = Number(m[11]);
    if (offsetHours > 23 || offsetMins > 59) return null;
    offsetMinutes = (m[9] === '-' ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  const millis = Number(((m[7] ?? '') + '000').slice(0, 3));
  // A leap second reads as the last millisecond before the next minute.
  const utc =
    second === 60
      ? utcMillis(year, month - 1, day, hour, minute, 59, 999)
      : utcMillis(year, month - 1, day, hour, minute, second, millis);
  return utc - offsetMinutes * 60_000;
}

const kCreatedFormat = new Intl.DateTimeFormat('ru-RU', {
  day: '2-digit',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
});

const kClockFormat = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });

/** An operation's creation time, such as "05 янв., 14:07"; empty when the text is no date-time. */
export function formatCreatedAt(text: string | null | undefined): string {
  if (!text) return '';
  const millis = parseDateTime(text);
  return millis === null ? '' : kCreatedFormat.format(millis);
}

/**
 * The time of the last synchronisation (Unix milliseconds) as "14:07"; empty for a number no
 * date can hold, which the formatter would otherwise throw on in the middle of a render.
 */
export function formatSyncTime(unixMillis: number): string {
  if (Number.isNaN(new Date(unixMillis).getTime())) return '';
  return kClockFormat.format(unixMillis);
}
