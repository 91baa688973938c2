// Journey 4: the program is started a second time while it runs. The second start brings the
// running window forward (it takes the input focus) and exits 0 without a window or a report of
// its own; the first goes on as it was.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { check, journey, Program } from './harness.mjs';

// The visible top-level windows titled "Orvex", and the name of the window holding the input
// focus ("" when none does: without a window manager the focus starts on the root).
function windows() {
  const run = (args) => {
    try {
      return execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
    } catch {
      return '';
    }
  };
  const visible = run(['search', '--onlyvisible', '--name', '^Orvex$']).split('\n').filter(Boolean);
  return { visible, focused: run(['getwindowfocus', 'getwindowname']) };
}

await journey('second-start', async (run) => {
  const home = run.newHome();
  const page = await run.open(home);
  await page.heading('Кошелёк Orvex');
  await page.fill('create-password', 'typed before the second start');
  const before = windows();
  check(before.visible.length === 1, `one window is shown (${before.visible})`);
  check(before.focused !== 'Orvex', `the window does not hold the focus yet (${before.focused || 'none'})`);
  await page.shot('first-start');

  run.step('start the program again');
  const second = Program.start(home, run.log);
  const exit = await second.waitExit();
  check(exit.code === 0 && exit.signal === null, `the second start exits 0 (${JSON.stringify(exit)})`);
  const after = windows();
  check(after.focused === 'Orvex', 'the running window was brought forward and holds the focus');
  check(after.visible.length === 1 && after.visible[0] === before.visible[0], 'no second window appeared');
  check(!existsSync(join(home.root, 'state/ru.quandrel.orvex/startup-error.log')), 'no start-up report was written');

  run.step('the first window goes on as it was');
  const field = await page.element('//input[@id="create-password"]', 'the password field');
  check((await page.session.property(field, 'value')) === 'typed before the second start', 'what the user typed is still there');
  await page.heading('Кошелёк Orvex');
  await page.shot('after-second-start');
});
