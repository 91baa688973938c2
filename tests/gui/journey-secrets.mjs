// Journey 7: once the wallet locks, no secret is left anywhere in the program's memory. A new
// wallet with a password of this run, its backup saved, the log-in with the access code; then
// the lock, and, once the service saw the log-out and the program closed its connections, every
// resident page of the program's writable memory is read through /proc/PID/mem. Neither the
// password, the access code, the session token, the private key nor the key file's derived key
// may be left there, whole or as any 8 bytes of it, raw or written in hex. Before the lock the
// same scan must find the key, which is in use then: the scan can see what it looks for.
//
// The access code is typed into a plain text field, whose text the web view mirrors in the
// program's process for input methods: while the field holds the code the scan must find it
// there, and after the lock that mirror is held to the same rule as everything else.
//
// The password and the access code are typed on the keyboard of the virtual display (xdotool),
// as a person types them: WebDriver's typing would carry them through the program's process in
// automation messages that the program itself never makes, and their copies would be the test
// driver's, not the program's. Nothing secret is ever read back through WebDriver either.
import { execFileSync, spawn } from 'node:child_process';
import { createDecipheriv, randomBytes, scryptSync } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, journey, literal, waitFor } from './harness.mjs';
import { backUp, shownAddress } from './flows.mjs';

const kLockedHeading = 'Вход в кошелёк';

function xdotool(...args) {
  return execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim();
}

// Types `text` into the input with this id on the display's keyboard, replacing what it held,
// until the field holds as many characters as were typed once the page has painted (the screens
// clear their fields in an effect that may land just after the typing).
async function typeSecret(page, id, text) {
  await waitFor(`#${id} to hold what was typed on the keyboard`, async () => {
    const input = await page.element(`//input[@id=${literal(id)}]`, `the field #${id}`);
    await page.session.clear(input);
    await page.session.click(input);
    const window = xdotool('search', '--onlyvisible', '--name', '^Orvex$').split('\n')[0];
    xdotool('windowfocus', '--sync', window);
    xdotool('type', '--delay', '15', '--', text);
    await page.painted();
    const length = await page.session.execute('return document.getElementById(arguments[0]).value.length;', [id]);
    return length === text.length;
  });
}

// The key file's derived key and the private key it holds: scrypt of the password with the
// file's parameters, then AES-128-CTR with the first half of the derived key.
function keysOf(keyFile, password) {
  const { crypto } = JSON.parse(readFileSync(keyFile, 'utf8'));
  check(crypto.kdf === 'scrypt' && crypto.cipher === 'aes-128-ctr', 'the key file is scrypt with AES-128-CTR');
  const { n, r, p, dklen, salt } = crypto.kdfparams;
  const derived = scryptSync(Buffer.from(password, 'utf8'), Buffer.from(salt, 'hex'), dklen, {
    N: n, r, p, maxmem: 256 * n * r + (64 << 20),
  });
  const decipher = createDecipheriv('aes-128-ctr', derived.subarray(0, 16), Buffer.from(crypto.cipherparams.iv, 'hex'));
  const privateKey = Buffer.concat([decipher.update(Buffer.from(crypto.ciphertext, 'hex')), decipher.final()]);
  return { derived, privateKey };
}

// Each secret raw and as hex text (lower case, as the program writes hex).
function needles(secrets) {
  const list = [];
  for (const [name, bytes] of Object.entries(secrets)) {
    list.push({ label: `${name}/raw`, bytes });
    list.push({ label: `${name}/hex`, bytes: Buffer.from(bytes.toString('hex'), 'utf8') });
  }
  return list;
}

// Stops the program, reads its memory with the scanner and lets it go on. Gives the scanner's
// report by label.
async function scan(program, list) {
  process.kill(program.pid, 'SIGSTOP');
  try {
    const child = spawn(process.env.ORVEX_E2E_MEMORY_SCAN, [String(program.pid)], { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.stdin.end(list.map(({ label, bytes }) => `${label} ${bytes.toString('hex')}\n`).join(''));
    const code = await new Promise((resolve) => child.once('close', resolve));
    if (code !== 0) throw new Error(`the memory scan failed (${code}): ${Buffer.concat(err)}`);
    const report = JSON.parse(Buffer.concat(out).toString('utf8'));
    console.log(`  scanned ${(report.scanned / 2 ** 20).toFixed(0)} MiB of writable memory (${report.unreadable} bytes unreadable)`);
    return report;
  } finally {
    process.kill(program.pid, 'SIGCONT');
  }
}

function found(report) {
  return report.needles.filter((needle) => needle.whole > 0 || needle.pieces > 0);
}

function describe(needle) {
  const context = needle.context ? `; around the first whole copy: ${JSON.stringify(needle.context)}` : '';
  return `${needle.label}: ${needle.whole} whole, ${needle.pieces} pieces at ${needle.where.join('; ')}${context}`;
}

await journey('secrets', async (run) => {
  const password = `${randomBytes(12).toString('base64url')} quiet lantern meadow`;
  const service = await run.startService();
  const home = run.newHome();
  const page = await run.open(home);
  const program = run.programs.at(-1);

  run.step('create a wallet, typing its password on the keyboard');
  await page.heading('Кошелёк Orvex');
  await typeSecret(page, 'create-password', password);
  await typeSecret(page, 'create-confirmation', password);
  await page.showsText('Совпадает');
  await page.press('Создать кошелёк');
  await page.heading('Резервная копия');
  await backUp(page, home, home.file('backup.json'));
  await shownAddress(page);

  run.step('log in, typing the access code on the keyboard');
  await typeSecret(page, 'access-code', service.accessCode);
  // While the field holds it, the code is in the program's process: the scan sees that copy.
  const [typed] = (await scan(program, [{ label: 'access-code/raw', bytes: Buffer.from(service.accessCode, 'utf8') }])).needles;
  check(typed.whole >= 1, `the scan sees the access code the field holds (${describe(typed)})`);
  await page.press('Войти');
  await page.heading('Баланс');
  const [profile] = await service.awaitRequests('/v1/orvex/profile', 1);
  const token = (profile.headers.authorization ?? '').replace(/^Bearer /, '');
  check(token.length >= 32, 'the service saw the session token the wallet uses');

  const { derived, privateKey } = keysOf(join(home.dataFolder, 'wallet.json'), password);
  const list = needles({
    password: Buffer.from(password, 'utf8'),
    'access-code': Buffer.from(service.accessCode, 'utf8'),
    'session-token': Buffer.from(token, 'utf8'),
    'private-key': privateKey,
    'derived-key': derived,
  });

  run.step('unlocked: the scan finds the key the wallet holds');
  const before = await scan(program, list);
  const key = before.needles.find((needle) => needle.label === 'private-key/raw');
  check(key.whole >= 1, `the scan sees the unlocked key (${describe(key)})`);
  for (const needle of found(before)) console.log(`  unlocked: ${describe(needle)}`);

  run.step('lock; the log-out reaches the service and the program closes its connections');
  await page.press('Заблокировать');
  await page.heading(kLockedHeading);
  const [logout] = await service.awaitRequests('/v1/auth/logout', 1);
  check(logout.headers.authorization === `Bearer ${token}`, 'the log-out carried the session token');
  const { open } = await service.control('GET', '/connections?open=0&timeoutMs=30000');
  check(open === 0, 'the program closed its connections to the service');
  await page.shot('locked');

  run.step('locked: nothing of any secret is left in the program');
  const after = await scan(program, list);
  const left = found(after);
  for (const needle of left) console.log(`  locked: ${describe(needle)}`);
  check(left.length === 0, `no secret is left, whole or in pieces (${left.map((needle) => needle.label).join(', ') || 'none'})`);
});
