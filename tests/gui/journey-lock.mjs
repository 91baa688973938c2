// Journey 3: the user locks the wallet and unlocks it with the password, and the wallet logs in
// again by itself; then, with the back end's idle clock moved forward through the test hook
// (a test build's clock, so nothing waits five minutes), a press in the page keeps the wallet
// open and 300 s without one locks it.
import { check, journey, waitFor } from './harness.mjs';
import { onboard, unlock } from './flows.mjs';
import { Hook } from './hook.mjs';

const kLockedHeading = 'Вход в кошелёк';

await journey('lock', async (run) => {
  const service = await run.startService();
  const home = run.newHome();
  const hook = await Hook.listen(home);
  const page = await run.open(home, hook.environment());
  const address = await onboard(page, home, service, ['1000000']);
  await page.shot('logged-in');
  const challenges = (await service.awaitRequests('/v1/auth/challenge', 1)).length;

  run.step('lock');
  await page.press('Заблокировать');
  await page.heading(kLockedHeading);
  await page.shot('locked');

  run.step('unlock with the password: the wallet logs in again without the access code');
  await unlock(page);
  const again = await service.awaitRequests('/v1/auth/challenge', challenges + 1);
  check(JSON.parse(again.at(-1).body).address.toLowerCase() === address.toLowerCase(),
    'the wallet asked the service for a new log-in challenge by itself');
  await page.shot('unlocked-logged-in');

  run.step('200 s idle, then a press in the page: the back end records the activity');
  check((await hook.advanceClock(200)) === 200, 'the idle clock moved 200 s');
  const balance = await page.heading('Баланс');
  // The page reports at most one press every few seconds; press until a report is answered.
  await waitFor('the page to report the press as activity', async () => {
    await page.session.click(balance);
    const line = await hook.next('reply orvex://localhost wallet_activity ', 1_000).catch(() => null);
    return line !== null && line.includes('{"ok":true');
  });

  run.step('200 s more: 400 s since the unlock, 200 s since the press; the wallet stays open');
  check((await hook.advanceClock(200)) === 400, 'the idle clock moved 400 s in all');
  // Two refreshes that follow prove it: a refresh only runs while the wallet is unlocked and
  // logged in, and the wallet-state ticker would have shown the lock within a second.
  const profile = '/v1/orvex/profile';
  const seen = (await service.awaitRequests(profile, 1)).length;
  await service.awaitRequests(profile, seen + 2);
  await page.heading('Баланс', 1_000);
  await page.shot('still-open-after-activity');

  run.step('100 s more: 300 s since the press; the idle lock closes the wallet');
  check((await hook.advanceClock(100)) === 500, 'the idle clock moved 500 s in all');
  await page.heading(kLockedHeading);
  await page.shot('idle-locked');
  hook.close();
});
