import { describe, expect, it } from 'vitest';
import {
  isBackupPasswordAcceptable,
  isUnlockPasswordAcceptable,
  newPasswordProblem,
  normaliseOrvexAmount,
  passwordLength,
  passwordStrength,
} from './checks';

const fourByteChar = '😀'; // outside the basic plane: one code point, two UTF-16 units, 4 bytes
const cyrillic = 'ж'; // 2 bytes in UTF-8

describe('password length', () => {
  it.each([
    ['', 0, 0],
    ['abc', 3, 3],
    [cyrillic.repeat(3), 3, 6],
    [fourByteChar.repeat(11), 11, 44],
  ])('%j has %i code points and %i bytes', (password, codePoints, bytes) => {
    expect(passwordLength(password)).toEqual({ codePoints, bytes });
  });
});

describe('new password rule', () => {
  it.each([
    ['a'.repeat(11), 'Пароль должен содержать не менее 12 символов.'],
    [fourByteChar.repeat(11), 'Пароль должен содержать не менее 12 символов.'],
    ['a'.repeat(12), null],
    [fourByteChar.repeat(12), null],
    ['a'.repeat(1024), null],
    ['a'.repeat(1025), 'Пароль слишком длинный.'],
    [fourByteChar.repeat(257), 'Пароль слишком длинный.'],
  ])('%j → %j', (password, problem) => {
    expect(newPasswordProblem(password)).toBe(problem);
  });
});

describe('password strength', () => {
  it.each([
    ['', 0, 'Минимум 12 символов', 'muted'],
    ['a', 1, 'Ещё 11 симв.', 'warning'],
    ['abcdefghijk', 1, 'Ещё 1 симв.', 'warning'],
    [fourByteChar.repeat(11), 1, 'Ещё 1 симв.', 'warning'],
    ['a'.repeat(1025), 1, 'Превышен лимит длины', 'warning'],
    ['123456789012', 2, 'Допустимая длина', 'info'],
    ['abcdefghijkl', 2, 'Допустимая длина', 'info'],
    ['abc def ghij', 2, 'Допустимая длина', 'info'], // a blank does not make it mixed
    ['abcdefghijk1', 3, 'Надёжный пароль', 'success'],
    ['абвгдеёжзий!', 3, 'Надёжный пароль', 'success'],
    ['abcdefghijklmn', 3, 'Надёжный пароль', 'success'],
    ['12345678901234567', 3, 'Надёжный пароль', 'success'], // long but without a letter
    ['abcdefghijklmno1', 4, 'Отличный пароль', 'success'],
    ['ЁЛКИпалкиёлки-16', 4, 'Отличный пароль', 'success'],
    ['abcdefghijk\u3000', 2, 'Допустимая длина', 'info'], // every kind of blank is a blank
    ['abcdefghijk\u00a0', 2, 'Допустимая длина', 'info'],
    ['abcdefghijk€', 3, 'Надёжный пароль', 'success'],
    ['abcdefghijk' + fourByteChar, 3, 'Надёжный пароль', 'success'],
    ['ßüéçñøåæœ' + 'ÿþð', 2, 'Допустимая длина', 'info'], // letters, but not of the two alphabets
  ])('%j → level %i', (password, level, label, tone) => {
    expect(passwordStrength(password)).toEqual({ level, label, tone });
  });

  it('reads letters and blanks as the expressions [a-zA-Zа-яА-ЯёЁ] and \\s do, for every character of the basic plane', () => {
    const letter = /[a-zA-Zа-яА-ЯёЁ]/;
    const digitOrOther = /[0-9]|[^a-zA-Zа-яА-ЯёЁ0-9\s]/;
    const wrong: string[] = [];
    for (let code = 0; code < 0x10000; code += 1) {
      const c = String.fromCharCode(code);
      // Twelve characters: eleven of the one under test after a letter, or after a digit.
      for (const password of [`a${c.repeat(11)}`, `1${c.repeat(11)}`]) {
        const mixed = letter.test(password) && digitOrOther.test(password);
        if ((passwordStrength(password).level === 3) !== mixed) wrong.push(password);
      }
    }
    expect(wrong).toEqual([]);
  });

  it('leaves no password behind as the last text a regular expression read', () => {
    const password = 'Пароль-ab12-никому';
    passwordStrength(password);
    newPasswordProblem(password);
    isBackupPasswordAcceptable(password);
    isUnlockPasswordAcceptable(password);
    const held = [RegExp.input, RegExp.lastMatch, RegExp.leftContext, RegExp.rightContext];
    expect(held.filter((text) => text.includes('никому'))).toEqual([]);
  });
});

describe('backup and unlock passwords', () => {
  it.each([
    ['a'.repeat(11), false],
    ['a'.repeat(12), true],
    [cyrillic.repeat(6), true], // 6 characters, 12 bytes: the key file counts bytes
    ['a'.repeat(1024), true],
    ['a'.repeat(1025), false],
  ])('backup password %#', (password, accepted) => {
    expect(isBackupPasswordAcceptable(password)).toBe(accepted);
  });

  it('an unlock password only has to be present', () => {
    expect(isUnlockPasswordAcceptable('')).toBe(false);
    expect(isUnlockPasswordAcceptable(' ')).toBe(true);
  });
});

describe('product-token amount', () => {
  it.each([
    ['1,5', '1.5'],
    ['1.5', '1.5'],
    ['1,2345', '1.2345'],
    ['  2 ', '2'],
    ['007', '007'],
    ['0,10', '0.10'],
    ['0.0001', '0.0001'],
    ['1,23456', null],
    ['0,0000', null],
    ['0', null],
    [',5', null],
    ['5,', null],
    ['1,5,3', null],
    ['1.5.3', null],
    ['-1', null],
    ['1e3', null],
    ['1 000', null],
    ['١', null], // a digit of another script is not a digit here
    ['', null],
  ])('%j → %j', (typed, sent) => {
    expect(normaliseOrvexAmount(typed)).toBe(sent);
  });
});
