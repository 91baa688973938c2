// Journey 7: the page's process ends while the wallet is open (killed here, as a crash of the
// web engine would end it). The program loads its page again: the new page asks for the wallet
// state, finds the wallet still unlocked and shows the screen the user was on, and the back end
// goes on serving it.
import { readdirSync, readFileSync } from 'node:fs';
import { check, journey } from './harness.mjs';
import { backUp, createWallet } from './flows.mjs';
import { Hook } from './hook.mjs';

// The program's web processes: its children named WebKitWebProcess (the kernel keeps the first
// 15 characters of the name).
function webProcesses(parent) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // it ended meanwhile
    }
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    if (ppid === parent && name === 'WebKitWebProces') found.push(Number(entry));
  }
  return found;
}

const kStateReply = 'reply orvex://localhost wallet_state ';

await journey('page-restart', async (run) => {
  const home = run.newHome();
  const hook = await Hook.listen(home);
  let page = await run.open(home, hook.environment());
  const { program } = page;
  await createWallet(page);
  check((await hook.next('reply orvex://localhost wallet_create ')).includes('"locked":false'),
    'the new wallet is unlocked');

  run.step("kill the page's process");
  const killed = webProcesses(program.pid);
  check(killed.length > 0, `the program runs its page in a web process (${killed})`);
  for (const pid of killed) process.kill(pid, 'SIGKILL');
  check((await hook.next('page-ended ')) === 'page-ended crashed', "the program saw its page's process end");

  run.step('the page is loaded again and finds the wallet as it was');
  // The new page asks for the wallet state while its first render commits, before or after the
  // engine reports it loaded.
  const [loaded, answered] = await hook.nextEach(['loaded ', kStateReply]);
  check(loaded === 'loaded orvex://localhost/index.html', 'the page was loaded again');
  const reply = JSON.parse(answered.slice(kStateReply.length));
  check(reply.ok === true, 'the new page asked for the wallet state and got it');
  check(reply.value.wallet.hasWallet === true && reply.value.wallet.locked === false,
    `the wallet is still there and still unlocked (${JSON.stringify(reply.value.wallet)})`);
  check(!killed.some((pid) => webProcesses(program.pid).includes(pid)), 'the page runs in a new web process');
  check(program.exit === null, 'the program still runs');

  run.step('the new page shows the screen the user was on, and the back end still serves it');
  // The WebDriver session ended with the old page's process: a new one is attached.
  await page.detach();
  page = await run.attach(program);
  await page.heading('Резервная копия');
  await page.shot('backup-after-page-restart');
  await backUp(page, home, home.file('backup.json'));
  hook.close();
});
