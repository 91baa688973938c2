// Journey 2: the user sends V to another wallet, confirms within the countdown, and follows the
// operation on its receipt from pending to confirmed; afterwards both wallets' balances are what
// the service holds, and the workspace shows the sender's.
import { check, ethers, journey, waitFor } from './harness.mjs';
import { fillTransfer, kPendingLabels, onboard } from './flows.mjs';

await journey('send', async (run) => {
  const service = await run.startService();
  // The service moves each transfer on the sender's own refreshes: accepted, then submitted for
  // three refreshes, then confirmed.
  await service.schedule({ queuedRefreshes: 1, submittedRefreshes: 3, outcome: 'confirmed' });
  const home = run.newHome();
  const page = await run.open(home);
  const sender = await onboard(page, home, service, ['1000000', '250000']);
  await page.classShows('balance-value', '125');
  const recipient = ethers.Wallet.createRandom().address;

  run.step('fill in the transfer');
  await fillTransfer(page, recipient, '12,5');
  await page.shot('send-form');

  run.step('a proposal left past its countdown cannot be confirmed');
  await service.schedule({ challengeSeconds: 2 });
  await page.press('Далее');
  await page.heading('Проверьте перевод');
  await page.showsText('Время подтверждения истекло.');
  const confirm = await page.element(`//button[normalize-space(.)='Подтвердить']`, 'the confirm button');
  check(!(await page.session.enabled(confirm)), 'the confirm button is disabled once the countdown ran out');
  await page.shot('send-expired');
  await page.press('Изменить');
  await page.heading('Отправить V');
  await service.schedule({ challengeSeconds: 120 });
  await page.press('Далее');

  run.step('confirm within the countdown');
  await page.heading('Проверьте перевод');
  // The wallet names every address in its lowercase form.
  await page.showsText(recipient.toLowerCase());
  await page.showsText('12,5 V');
  const timer = await page.session.execute("return document.querySelector('[role=timer]')?.innerText ?? '';");
  const seconds = Number(/(\d+) сек/.exec(timer)?.[1] ?? 0);
  check(seconds > 0, `the countdown is running (${timer})`);
  await page.shot('send-confirm');
  await page.press('Подтвердить');

  run.step('the receipt shows the operation pending, then confirmed');
  await page.heading('Операция');
  const badge = () => page.session.execute("return document.querySelector('.receipt .badge')?.innerText ?? '';");
  const pending = await waitFor('the receipt to show a status', badge);
  check(kPendingLabels.includes(pending), `the receipt shows the operation pending (${pending})`);
  await page.shot('receipt-pending');
  await waitFor('the receipt to show "Подтверждён"', async () => (await badge()) === 'Подтверждён');
  await page.shot('receipt-confirmed');
  const { operations } = await service.state(sender);
  check(operations.length === 1, `the service received one transfer, not the expired one (${operations.length})`);
  const [operation] = operations;
  check(operation?.status === 'confirmed' && operation.amount === '125000', `the service confirmed 12.5 V (${JSON.stringify(operation)})`);
  check(operation.recipient === recipient.toLowerCase(), 'to the recipient the user named');

  run.step('balances on both sides agree with the service');
  await page.press('Закрыть');
  const senderBalance = (await service.state(sender)).balance;
  const recipientBalance = (await service.state(recipient)).balance;
  check(senderBalance === '1125000', `the service holds 112.5 V for the sender (${senderBalance})`);
  check(recipientBalance === '125000', `the service holds 12.5 V for the recipient (${recipientBalance})`);
  await page.classShows('balance-value', '112,5');
  await page.showsText('Подтверждён');
  await page.shot('workspace-after');
});
