// Journey 5: the program is killed (SIGKILL) right after the user confirmed a transfer, as soon
// as the service has it. Started again and unlocked, it shows the transfer pending, follows it to
// confirmed, and never sends it a second time.
import { check, ethers, journey, waitFor } from './harness.mjs';
import { firstOperationStatus, kPendingLabels, onboard, prepareTransfer, unlock } from './flows.mjs';

await journey('crash-restart', async (run) => {
  const service = await run.startService();
  // Operations move only when the test says so.
  await service.schedule({ manual: true });
  const home = run.newHome();
  let page = await run.open(home);
  const sender = await onboard(page, home, service, ['500000']);
  await page.classShows('balance-value', '50');
  const recipient = ethers.Wallet.createRandom().address;

  run.step('confirm a transfer, and kill the program once the service has it');
  await prepareTransfer(page, recipient, '7,25');
  await page.press('Подтвердить');
  const operation = await waitFor('the service to receive the transfer', async () => (await service.state(sender)).operations[0]);
  page.program.kill('SIGKILL');
  const exit = await page.program.waitExit();
  check(exit.signal === 'SIGKILL', `the program was killed (${JSON.stringify(exit)})`);
  await page.detach();

  run.step('start it again: the transfer is pending');
  page = await run.open(home);
  await unlock(page);
  const pending = await waitFor('the operation list to show the transfer', () => firstOperationStatus(page));
  check(kPendingLabels.includes(pending), `the transfer is shown pending (${pending})`);
  await page.showsText('−7,25 V');
  await page.shot('pending-after-restart');

  run.step('the service confirms it: the program follows');
  await service.advance(operation.operationId, 'submitted');
  await service.advance(operation.operationId, 'confirmed');
  await waitFor('the transfer to show "Подтверждён"', async () => (await firstOperationStatus(page)) === 'Подтверждён');
  const state = await service.state(sender);
  check(state.operations.length === 1, `the service holds the one transfer, never a second (${state.operations.length})`);
  check(state.balance === '427500', `the service holds 42.75 V for the sender (${state.balance})`);
  await page.classShows('balance-value', '42,75');
  check((await service.state(recipient)).balance === '72500', 'the recipient got 7.25 V');
  await page.shot('confirmed-after-restart');
});
