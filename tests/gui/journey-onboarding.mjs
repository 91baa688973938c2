// Journey 1: a new user creates a wallet with a strong password, saves its backup to a file,
// logs in with the access code and sees the balance the service holds for the wallet. The backup
// then restores the same wallet on a machine of its own (a fresh home), through the open dialog.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, journey, kPassword } from './harness.mjs';
import { backUp, checkKeystore, createWallet, logIn, shownAddress } from './flows.mjs';

await journey('onboarding', async (run) => {
  const service = await run.startService();
  const home = run.newHome();
  const page = await run.open(home);

  run.step('create a wallet');
  await createWallet(page);

  run.step('save the backup through the save dialog');
  const file = home.file('orvex-backup.json');
  await backUp(page, home, file);
  const asked = readFileSync(join(home.dataFolder, 'test-dialog-answer.asked'), 'utf8').split('\t');
  check(asked[0] === 'save' && asked[2] === 'json\n', `the program asked for a file to save, with a .json filter (${asked})`);
  const address = await shownAddress(page);
  await checkKeystore(file, address);

  run.step('log in with the access code');
  const starting = ['1000000', '250000'];
  await service.fund(address, starting);
  await logIn(page, service);
  const { balance } = await service.state(address);
  check(balance === '1250000', `the service holds the starting balance (${balance})`);
  run.step('the workspace shows the balance: 125 V');
  await page.classShows('balance-value', '125');
  await page.shot('workspace');

  run.step('the backup restores the wallet in a fresh home');
  page.program.kill('SIGTERM');
  await page.program.waitExit();
  await page.detach();
  const other = run.newHome();
  const restored = await run.open(other);
  await restored.heading('Кошелёк Orvex');
  await restored.press('Из файла');
  await restored.fill('import-password', kPassword);
  other.scriptDialog(`chosen ${file}`);
  await restored.shot('import');
  await restored.press('Выбрать файл и восстановить');
  await restored.heading('Вход в сеть');
  await restored.showsText('Кошелёк успешно восстановлен из резервной копии.');
  check((await shownAddress(restored)) === address, 'the restored wallet has the same address');
  const askedOpen = readFileSync(join(other.dataFolder, 'test-dialog-answer.asked'), 'utf8').split('\t');
  check(askedOpen[0] === 'open', 'the program asked for a file to open');
  await restored.shot('restored');
});
