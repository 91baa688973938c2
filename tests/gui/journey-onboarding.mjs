// Journey 1: a new user creates a wallet with a strong password, saves its backup to a file,
// logs in with the access code and sees the balance the service holds for the wallet.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, journey } from './harness.mjs';
import { backUp, checkKeystore, createWallet, logIn, shownAddress, shownAmount } from './flows.mjs';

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
  run.step(`the workspace shows the balance: ${shownAmount(balance)} V`);
  await page.classShows('balance-value', shownAmount(balance));
  await page.shot('workspace');
});
