// The soak run (scripts/soak, not part of the suite): the real program logged in and idle with
// its one-second wallet-state ticker and four-second refresh against the reference service, then
// a series of transfers in a row through the page. It prints the program's processor time for
// every minute of the idle period, its resident memory at the start and the end, and the growth
// between, for the program itself and for its web engine processes beside it, and ends with the
// verdict against the targets: idle processor time at most 1 % of one core, and no more than
// 2 MB of resident memory growth after the first minute (both also in a few idle minutes after
// the transfers, when every wallet-state event carries the history they made).
//
// The idle minutes are measured as a user's program runs them: with no WebDriver session on its
// view (an attached automation session gives the web engine work a user's window never has).
// The session that made the wallet and logged in is closed before the first idle minute; a new
// one is attached for the transfers and closed again for the idle minutes after them.
//
// The wallet locks itself after 300 s without activity, which would end the refreshes; once a
// minute, right after each sample, the soak presses Shift on the keyboard of the virtual display
// (xdotool) with the window focused, as a user at the keyboard would, and waits until the page
// has reported it to the program, so the wallet stays open and logged in for the whole period.
//
//   ORVEX_SOAK_IDLE_MINUTES (10) and ORVEX_SOAK_TRANSFERS (100) shorten a trial run.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, ethers, journey, waitFor } from './harness.mjs';
import { fillTransfer, onboard } from './flows.mjs';

const kIdleMinutes = Number(process.env.ORVEX_SOAK_IDLE_MINUTES ?? 10);
const kTransfers = Number(process.env.ORVEX_SOAK_TRANSFERS ?? 100);
// After the transfers the wallet has a history, and every wallet-state event carries it: a few
// more idle minutes show whether that costs memory each second.
const kHistoryIdleMinutes = Number(process.env.ORVEX_SOAK_HISTORY_IDLE_MINUTES ?? 3);
const kTicksPerSecond = 100; // USER_HZ, the unit of /proc/<pid>/stat on Linux
const kMinuteMs = 60_000;
const kCpuTargetPercent = 1;
const kGrowthTargetKiB = 2 * 1024;

// Processor time (user + system, seconds) and resident memory (KiB) of one process.
function usage(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpu = (Number(fields[11]) + Number(fields[12])) / kTicksPerSecond; // utime, stime
  const rss = Number(/^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  return { cpu, rss };
}

// The web engine's processes the program started (its direct children).
function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function sample(pid) {
  const own = usage(pid);
  const web = { cpu: 0, rss: 0 };
  for (const child of children(pid)) {
    try {
      const u = usage(child);
      web.cpu += u.cpu;
      web.rss += u.rss;
    } catch {
      // ended meanwhile
    }
  }
  return { at: Date.now(), own, web };
}

const mib = (kib) => (kib / 1024).toFixed(1);

function xdotool(...args) {
  return execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim();
}

// A key press with no meaning in the page (Shift) on the display's keyboard, into the program's
// window, repeated until the program has answered the page's activity report of it.
async function pressAKey(hook) {
  hook.skipReported();
  await waitFor('the page to report a key press as activity', async () => {
    const window = xdotool('search', '--onlyvisible', '--name', '^Orvex$').split('\n')[0];
    xdotool('windowfocus', '--sync', window);
    xdotool('key', 'shift');
    const line = await hook.next('reply orvex://localhost wallet_activity ', 1_000).catch(() => null);
    return line !== null && line.includes('{"ok":true');
  });
}

await journey('soak', async (run) => {
  const service = await run.startService();
  // Each transfer settles on the first refresh after its submission, so that a hundred of them
  // in a row measure the program, not the service's schedule.
  await service.schedule({ draftPolls: 0, queuedRefreshes: 0, submittedRefreshes: 0 });
  const home = run.newHome();
  let page = await run.open(home);
  const address = await onboard(page, home, service, ['1000000000']);
  const recipient = ethers.Wallet.createRandom().address;
  const { program } = page;
  const { pid } = program;
  console.log(`program pid ${pid}; wallet ${address}`);
  await page.detach();

  const keepOpen = () => pressAKey(program.hook);
  const profile = '/v1/orvex/profile';
  const refreshesBefore = (await service.awaitRequests(profile, 1)).length;

  run.step(`idle for ${kIdleMinutes} minutes, logged in`);
  const samples = [sample(pid)];
  for (let minute = 1; minute <= kIdleMinutes; minute += 1) {
    // The measurement itself is a minute of real time.
    await new Promise((resolve) => setTimeout(resolve, kMinuteMs));
    page.assertRunning();
    samples.push(sample(pid));
    await keepOpen();
  }
  const refreshes = (await service.awaitRequests(profile, 1)).length - refreshesBefore;
  page = await run.attach(program);
  await page.heading('Баланс', 1_000);
  await page.shot('after-idle');

  console.log('\nminute  program CPU s  % core  RSS MiB   web CPU s  % core  RSS MiB');
  const perMinute = [];
  for (let i = 1; i < samples.length; i += 1) {
    const [a, b] = [samples[i - 1], samples[i]];
    const seconds = (b.at - a.at) / 1000;
    const own = b.own.cpu - a.own.cpu;
    const web = b.web.cpu - a.web.cpu;
    perMinute.push({ own: (100 * own) / seconds, web: (100 * web) / seconds });
    console.log(`${String(i).padStart(6)}  ${own.toFixed(2).padStart(13)}  ${((100 * own) / seconds).toFixed(2).padStart(6)}  ${mib(b.own.rss).padStart(7)}` +
      `   ${web.toFixed(2).padStart(9)}  ${((100 * web) / seconds).toFixed(2).padStart(6)}  ${mib(b.web.rss).padStart(7)}`);
  }
  console.log(`refreshes seen by the service while idle: ${refreshes} (one every 4 s is ${Math.floor((kIdleMinutes * 60) / 4)})`);

  run.step(`${kTransfers} transfers in a row`);
  const beforeTransfers = sample(pid);
  const started = Date.now();
  for (let i = 1; i <= kTransfers; i += 1) {
    await fillTransfer(page, recipient, '1');
    await page.press('Далее');
    await page.heading('Проверьте перевод');
    await page.press('Подтвердить');
    await page.heading('Операция');
    await page.press('Закрыть');
    // The next transfer may start once this one is final ("Отправить" is enabled again).
    await page.button('Отправить');
    if (i % 10 === 0) {
      const now = sample(pid);
      console.log(`  ${i} transfers (${((now.at - started) / 1000).toFixed(0)} s): program RSS ${mib(now.own.rss)} MiB, web RSS ${mib(now.web.rss)} MiB`);
    }
  }
  const afterTransfers = sample(pid);
  await page.shot('after-transfers');
  await page.detach();

  run.step(`idle for ${kHistoryIdleMinutes} more minutes with that history`);
  const historySamples = [sample(pid)];
  for (let minute = 1; minute <= kHistoryIdleMinutes; minute += 1) {
    await new Promise((resolve) => setTimeout(resolve, kMinuteMs));
    page.assertRunning();
    const now = sample(pid);
    historySamples.push(now);
    const last = historySamples.at(-2);
    console.log(`  minute ${minute}: program CPU ${(now.own.cpu - last.own.cpu).toFixed(2)} s, RSS ${mib(now.own.rss)} MiB; web CPU ${(now.web.cpu - last.web.cpu).toFixed(2)} s, RSS ${mib(now.web.rss)} MiB`);
    await keepOpen();
  }
  const historyGrowth = historySamples.length > 2 ? historySamples.at(-1).own.rss - historySamples[1].own.rss : 0;
  const historyCpu = historySamples.slice(1).map((now, i) => ((now.own.cpu - historySamples[i].own.cpu) * 100 * 1000) / (now.at - historySamples[i].at));
  const { operations } = await service.state(address);
  const confirmed = operations.filter((op) => op.from === address.toLowerCase() && op.status === 'confirmed').length;
  check(confirmed === kTransfers, `the service confirmed all ${kTransfers} transfers (${confirmed})`);

  const first = samples[1] ?? samples[0];
  const last = samples.at(-1);
  const worst = Math.max(...perMinute.map((m) => m.own));
  const average = perMinute.reduce((sum, m) => sum + m.own, 0) / Math.max(perMinute.length, 1);
  const growth = last.own.rss - first.own.rss;
  const report = [
    '',
    `idle CPU of the program: average ${average.toFixed(2)} % of one core, worst minute ${worst.toFixed(2)} % (target <= ${kCpuTargetPercent} %)`,
    `idle CPU of its web processes: average ${(perMinute.reduce((s, m) => s + m.web, 0) / Math.max(perMinute.length, 1)).toFixed(2)} % of one core`,
    `resident memory of the program: start ${mib(samples[0].own.rss)} MiB, after minute 1 ${mib(first.own.rss)} MiB, end of idle ${mib(last.own.rss)} MiB, after ${kTransfers} transfers ${mib(afterTransfers.own.rss)} MiB`,
    `growth after the first minute while idle: ${(growth / 1024).toFixed(2)} MiB (target <= ${mib(kGrowthTargetKiB)} MiB); over the transfers: ${mib(afterTransfers.own.rss - beforeTransfers.own.rss)} MiB`,
    `resident memory of its web processes: start ${mib(samples[0].web.rss)} MiB, end of idle ${mib(last.web.rss)} MiB, after the transfers ${mib(afterTransfers.web.rss)} MiB`,
    `idle with the history: growth after its first minute ${(historyGrowth / 1024).toFixed(2)} MiB over ${Math.max(kHistoryIdleMinutes - 1, 0)} minutes (target <= ${mib(kGrowthTargetKiB)} MiB)`,
    `idle CPU of the program with the history: average ${(historyCpu.reduce((sum, v) => sum + v, 0) / Math.max(historyCpu.length, 1)).toFixed(2)} % of one core, worst minute ${Math.max(0, ...historyCpu).toFixed(2)} % (target <= ${kCpuTargetPercent} %)`,
    `${kTransfers} transfers took ${((afterTransfers.at - beforeTransfers.at) / 1000).toFixed(0)} s; program CPU ${(afterTransfers.own.cpu - beforeTransfers.own.cpu).toFixed(1)} s`,
  ];
  for (const line of report) console.log(line);
  writeFileSync(join(run.folder, 'figures.txt'), `${report.join('\n')}\n`);
  check(worst <= kCpuTargetPercent, `every idle minute used at most ${kCpuTargetPercent} % of one core`);
  check(growth <= kGrowthTargetKiB, 'resident memory grew by at most 2 MB after the first minute');
  check(historyGrowth <= kGrowthTargetKiB, 'with a history too, resident memory grew by at most 2 MB after the first idle minute');
  check(Math.max(0, ...historyCpu) <= kCpuTargetPercent, `with a history too, every idle minute used at most ${kCpuTargetPercent} % of one core`);
});
