// Walks through the page that several journeys share: a new wallet, its backup, the log-in.
// Each step waits for what the user would see next and photographs it.
import { readFileSync, statSync } from 'node:fs';
import { check, ethers, kPassword } from './harness.mjs';

// Onboarding: a new wallet with a strong password; ends on the backup screen.
export async function createWallet(page) {
  await page.heading('Кошелёк Orvex');
  await page.shot('onboarding');
  await page.fill('create-password', kPassword);
  await page.fill('create-confirmation', kPassword);
  await page.showsText('Совпадает');
  await page.shot('create-filled');
  await page.press('Создать кошелёк');
  await page.heading('Резервная копия');
  await page.shot('backup');
}

// The backup saved to `file` through the (scripted) save dialog; ends on the log-in screen.
export async function backUp(page, home, file) {
  home.scriptDialog(`chosen ${file}`);
  await page.press('Сохранить файл');
  await page.heading('Вход в сеть');
  await page.showsText('Резервная копия успешно сохранена на диск.');
  await page.shot('backup-saved');
}

// The wallet's address as the log-in screen shows it.
export async function shownAddress(page) {
  const text = (await page.textOf('.address')).trim();
  check(ethers.isAddress(text), `the log-in screen shows an address (${text})`);
  return text;
}

// The backup file is a keystore of the wallet: it opens with the password and holds the key of
// the address the program shows.
export async function checkKeystore(file, address) {
  const stat = statSync(file);
  check(stat.isFile() && (stat.mode & 0o077) === 0, `the backup ${file} is a file only its owner can read`);
  const text = readFileSync(file, 'utf8');
  check(ethers.isKeystoreJson(text), 'the backup is a keystore');
  const wallet = await ethers.Wallet.fromEncryptedJson(text, kPassword);
  check(wallet.address === ethers.getAddress(address), 'the backup opens with the password and holds the shown address');
}

// Log-in with the service's access code; ends on the workspace.
export async function logIn(page, service) {
  await page.fill('access-code', service.accessCode);
  await page.shot('access-code');
  await page.press('Войти');
  await page.heading('Баланс');
}

// A fresh wallet, backed up and logged in, funded with `amounts` (base units) before the log-in.
// Returns its address.
export async function onboard(page, home, service, amounts) {
  await createWallet(page);
  await backUp(page, home, home.file('backup.json'));
  const address = await shownAddress(page);
  if (amounts.length > 0) await service.fund(address, amounts);
  await logIn(page, service);
  return address;
}

// The locked wallet opened with the password; the log-in follows by itself. Ends on the workspace.
export async function unlock(page) {
  await page.heading('Вход в кошелёк');
  await page.fill('unlock-password', kPassword);
  await page.shot('unlock');
  await page.press('Разблокировать');
  await page.heading('Баланс');
}

// The transfer form opened from the workspace and filled in, not yet sent on.
export async function fillTransfer(page, recipient, amount) {
  await page.press('Отправить');
  await page.heading('Отправить V');
  await page.fill('send-recipient', recipient);
  await page.fill('send-amount', amount);
}

// The transfer form filled and sent on to the confirmation step.
export async function prepareTransfer(page, recipient, amount) {
  await fillTransfer(page, recipient, amount);
  await page.shot('send-form');
  await page.press('Далее');
  await page.heading('Проверьте перевод');
}

// The status chip of the operation list's first row.
export function firstOperationStatus(page) {
  return page.session.execute("return document.querySelector('.op-list .chip')?.innerText ?? '';");
}

export const kPendingLabels = ['Принят', 'Ожидает подтверждения', 'Проверяем результат'];
