// Checks the interface makes before it calls the back end. They spare the user a round trip
// for input that cannot succeed; the back end checks everything again.
import { kPasswordTooLongText, kPasswordTooShortText } from './texts';

const kMinPasswordLength = 12;
const kMaxPasswordBytes = 1024;

const utf8 = new TextEncoder();

export interface PasswordLength {
  /** Code points: a character outside the basic plane counts once. */
  codePoints: number;
  /** Bytes of the UTF-8 form, which is what the key file's rules count. */
  bytes: number;
}

export function passwordLength(password: string): PasswordLength {
  return { codePoints: Array.from(password).length, bytes: utf8.encode(password).length };
}

function tooShort({ codePoints, bytes }: PasswordLength): boolean {
  return codePoints < kMinPasswordLength || bytes < kMinPasswordLength;
}

/** The rule for a new wallet's password: null when accepted, otherwise the text to show. */
export function newPasswordProblem(password: string): string | null {
  const length = passwordLength(password);
  if (tooShort(length)) return kPasswordTooShortText;
  if (length.bytes > kMaxPasswordBytes) return kPasswordTooLongText;
  return null;
}

export type StrengthTone = 'muted' | 'warning' | 'info' | 'success';

export interface PasswordStrength {
  level: 0 | 1 | 2 | 3 | 4;
  label: string;
  tone: StrengthTone;
}

const kLetter = /[a-zA-Zа-яА-ЯёЁ]/;
const kDigitOrOther = /[0-9]|[^a-zA-Zа-яА-ЯёЁ0-9\s]/u;
const kNothing = /(?:)/;

/** A letter together with a digit or a symbol that is neither letter, digit nor blank. */
function isMixed(password: string): boolean {
  const mixed = kLetter.test(password) && kDigitOrOther.test(password);
  // The engine keeps the last text an expression matched readable (RegExp.input) until
  // another expression matches; a match on the empty text leaves no password behind there.
  // Its result is part of the answer so that no minifier drops the match as unused.
  return kNothing.test('') && mixed;
}

/** The strength shown while a new password is typed. */
export function passwordStrength(password: string): PasswordStrength {
  if (password === '') return { level: 0, label: 'Минимум 12 символов', tone: 'muted' };
  const length = passwordLength(password);
  if (tooShort(length)) {
    const missing = Math.max(1, kMinPasswordLength - length.codePoints);
    return { level: 1, label: `Ещё ${missing} симв.`, tone: 'warning' };
  }
  if (length.bytes > kMaxPasswordBytes) {
    return { level: 1, label: 'Превышен лимит длины', tone: 'warning' };
  }
  const mixed = isMixed(password);
  if (length.codePoints >= 16 && mixed) return { level: 4, label: 'Отличный пароль', tone: 'success' };
  if (length.codePoints >= 14 || mixed) return { level: 3, label: 'Надёжный пароль', tone: 'success' };
  return { level: 2, label: 'Допустимая длина', tone: 'info' };
}

/** A backup file's password: the key file accepts 12 to 1,024 bytes of UTF-8. */
export function isBackupPasswordAcceptable(password: string): boolean {
  const { bytes } = passwordLength(password);
  return bytes >= kMinPasswordLength && bytes <= kMaxPasswordBytes;
}

/** The unlock password only has to be present; the key file decides the rest. */
export function isUnlockPasswordAcceptable(password: string): boolean {
  return password !== '';
}

/** Characters the access-code field holds at most. */
export const kAccessCodeMaxLength = 32;

/**
 * A typed product-token amount: trimmed, its first comma read as the decimal point. Gives
 * the text to send (leading and trailing zeros kept), or null when it is not a positive
 * amount with at most 4 decimals.
 */
export function normaliseOrvexAmount(typed: string): string | null {
  const text = typed.trim().replace(',', '.');
  if (!/^[0-9]+(\.[0-9]{1,4})?$/.test(text)) return null;
  if (!/[1-9]/.test(text)) return null;
  return text;
}
