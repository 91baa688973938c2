// Journey 6: the feed offers a newer version; the page's update dialog shows it, the user
// installs it, and the program replaces its own file and starts again as the new version. The
// restarted program is the same process (the image is replaced), out of the first WebDriver
// session's reach: it proves what it runs by connecting to the test hook anew and answering the
// page's updater_state with the new version, and a new automation session then sees that version
// in its window, with the wallet locked and still there.
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, journey, waitFor } from './harness.mjs';
import { onboard, unlock } from './flows.mjs';
import { Hook } from './hook.mjs';
import { publishUpdate, signForFeed, writeProgramAtVersion } from './update_package.mjs';

const kStateReply = 'reply orvex://localhost updater_state ';

// The first version after `current` whose text has the same length (patch, then minor, then
// major), so that the package differs from the program only in that text.
function nextVersion(current) {
  const [major, minor, patch] = current.split('.').map(Number);
  for (const next of [`${major}.${minor}.${patch + 1}`, `${major}.${minor + 1}.0`, `${major + 1}.0.0`]) {
    if (next.length === current.length) return next;
  }
  throw new Error(`no next version of the same length as ${current}`);
}

// The processes `pid` started, as "<name> <state>" texts (state Z: ended, never reaped).
function childProcesses(pid) {
  const found = [];
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(parent) === pid) found.push(`${name} ${state}`);
    } catch {
      // ended meanwhile
    }
  }
  return found.sort();
}

// The version the back end reports in an updater_state answer the hook passed on.
function reportedVersion(line) {
  const reply = JSON.parse(line.slice(kStateReply.length));
  if (reply.ok !== true) throw new Error(`updater_state failed: ${line}`);
  return reply.value.currentVersion;
}

await journey('update', async (run) => {
  const service = await run.startService();
  const home = run.newHome();
  // The program replaces its own file, so it runs from a copy of its own (outside the temporary
  // folder the program is given, as the updater requires).
  const folder = mkdtempSync(join(tmpdir(), `orvex-${run.name}-app-`));
  const installed = join(folder, 'orvex-wallet');
  const packageFile = join(home.root, 'files', 'orvex-wallet-next');
  try {
    copyFileSync(process.env.ORVEX_E2E_PROGRAM, installed);
    await walk(run, service, home, installed, packageFile);
  } finally {
    // Three copies of a whole program (the installed one, its backup, the package): none is
    // kept after the journey.
    rmSync(folder, { recursive: true, force: true });
    rmSync(packageFile, { force: true });
    rmSync(`${packageFile}.minisig`, { force: true });
  }
});

async function walk(run, service, home, installed, packageFile) {
  const hook = await Hook.listen(home);
  const page = await run.open(home, hook.environment(), installed);
  const current = reportedVersion(await hook.next(kStateReply));
  const next = nextVersion(current);
  const address = await onboard(page, home, service, ['1000000']);
  await page.shot('logged-in');

  run.step(`the feed offers ${next}, signed with the test build's update key`);
  const replaced = await writeProgramAtVersion(installed, packageFile, current, next);
  check(replaced >= 1, `the package is the program with its version text ${current} -> ${next} (${replaced} places)`);
  const secretKey = process.env.ORVEX_E2E_UPDATE_KEY;
  if (!secretKey) throw new Error('ORVEX_E2E_UPDATE_KEY is not set (the e2e build makes a test update key)');
  const signature = await signForFeed(secretKey, packageFile, next);
  await publishUpdate(service, { file: packageFile, version: next, signature, notes: 'Проверка обновления' });

  run.step('the update dialog shows the offer');
  // The page also checks by itself ten seconds after it starts, so the offer may already be
  // there (the trigger then names it); otherwise the dialog's button asks for it.
  await page.session.click(await page.element("//button[contains(concat(' ', @class, ' '), ' update-trigger ')]", 'the update trigger'));
  await page.heading('Обновления Orvex');
  const offer = `//h3[normalize-space(.)='Доступна версия ${next}']`;
  const checkButton = "//button[normalize-space(.)='Проверить обновления']";
  await waitFor(`the dialog to offer ${next}`, async () => {
    if ((await page.session.findAll('xpath', offer)).length > 0) return true;
    for (const button of await page.session.findAll('xpath', checkButton)) {
      if (await page.session.enabled(button)) await page.session.click(button);
    }
    return false;
  });
  await page.showsText('Проверка обновления');
  await page.shot('update-offered');

  const program = run.programs.at(-1);
  const before = childProcesses(program.pid);
  run.step('install: the program replaces itself and starts again');
  await page.press('Обновить и перезапустить');
  await hook.next('hook-connected 2', 120_000);
  const restarted = reportedVersion(await hook.next(kStateReply));
  check(restarted === next, `the restarted program reports version ${restarted}`);
  check(program.exit === null, 'the program process lives on in its new image');

  run.step('a new automation session sees the new version, the wallet locked and kept');
  const after = await run.attach(program);
  await after.heading('Вход в кошелёк');
  await after.button(`${next} · Обновления`);
  await after.shot('restarted-new-version');
  // The old image's web engine processes end with their connections and are reaped: the new
  // image runs as many as the old one did, and no ended one stays in the process table.
  const now = await waitFor('the old image\'s web engine processes to be gone', () => {
    const children = childProcesses(program.pid);
    return children.length === before.length && children.every((child) => !child.endsWith(' Z')) ? children : null;
  });
  // By name: the state letter only says whether a process was on a processor at that moment.
  const names = (children) => children.map((child) => child.split(' ')[0]).join();
  check(names(now) === names(before), `the web engine processes after the update are as before (${now.join(', ')})`);
  await unlock(after);
  const { balance } = await service.state(address);
  check(balance === '1000000', `the service still holds the 100 V funded (${balance})`);
  await after.classShows('balance-value', '100');
  await after.shot('unlocked-after-update');
  hook.close();
}
