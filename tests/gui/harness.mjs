// What every journey of the e2e-gui suite shares: the reference service on the loopback port the
// program was built for, the real program started with a scratch home and WebKit's automation
// channel, a WebDriver session on its own view, and the waits and screenshots of a walk through
// the page.
//
// CTest gives each journey (tests/gui/CMakeLists.txt):
//   ORVEX_E2E_PROGRAM       the program built with automation and scripted dialogs
//   ORVEX_E2E_SERVICE_PORT  the port its service address names
//   ORVEX_E2E_SERVICE_DIR   the folder whose ca.pem it trusts
//   ORVEX_E2E_ARTIFACTS     where screenshots and logs go (one folder per journey)
//   ORVEX_E2E_WEBDRIVER     WebKitWebDriver
//
// A journey is a plain script: `await journey('name', async (run) => { ... })`. It ends with
// "journey <name>: passed" and exit code 0, or prints what failed (with a last screenshot) and
// exits 1. Every wait polls the page or the service against a deadline; nothing sleeps for a
// fixed time.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createWriteStream, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Hook } from './hook.mjs';
import { Session } from './webdriver.mjs';

const here = new URL('.', import.meta.url).pathname;
// ethers (pinned with the reference service) reads the backup files the program writes.
export const ethers = createRequire(join(here, '../service/package.json'))('ethers');

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the suite runs under CTest: ctest --preset e2e-gui)`);
  return value;
}

export const kDeadlineMs = 60_000;
const kAppFolder = 'ru.quandrel.orvex';
// A password the create screen rates strong.
export const kPassword = 'correct horse battery staple';

// Polls `probe` (which returns a value, or something falsy to go on waiting) until it answers or
// `timeoutMs` passes; errors thrown by the probe count as "not yet" and the last one is reported,
// except a WebDriver session that is gone, which ends the wait at once.
export async function waitFor(what, probe, timeoutMs = kDeadlineMs) {
  const deadline = Date.now() + timeoutMs;
  let last = null;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      // A session the driver no longer knows never comes back: the page's process crashed or
      // the program closed its automation channel. Waiting on would only hide where it happened.
      if (error.error === 'invalid session id') {
        throw Object.assign(new Error(`the WebDriver session ended while waiting for ${what}: ${error.message}`), { error: error.error });
      }
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? ` (last error: ${last.message})` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A loopback port nothing listens on at the moment of asking.
export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// ---- the reference service -------------------------------------------------------------------

export class Service {
  // Starts server.mjs on the port and state folder the program was built for; returns once it
  // printed its ready line. It stops when this process ends (its standard input closes).
  static async start(log) {
    const port = setting('ORVEX_E2E_SERVICE_PORT');
    const dir = setting('ORVEX_E2E_SERVICE_DIR');
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const child = spawn(process.execPath, [join(here, '../service/server.mjs'), '--port', port, '--state-dir', dir], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    child.stderr.pipe(log, { end: false });
    const lines = createInterface({ input: child.stdout });
    const [first] = await Promise.race([
      once(lines, 'line'),
      once(child, 'exit').then(([code]) => {
        throw new Error(`the reference service ended (code ${code}) before it was ready; is port ${port} taken?`);
      }),
    ]);
    const ready = JSON.parse(first);
    const service = new Service(child, ready);
    return service;
  }

  constructor(child, ready) {
    this.child = child;
    this.baseUrl = ready.baseUrl;
    this.accessCode = ready.accessCode;
    this.controlUrl = ready.control;
    this.controlKey = ready.controlKey;
  }

  async control(method, path, body) {
    const response = await fetch(`${this.controlUrl}${path}`, {
      method,
      headers: { 'x-control-key': this.controlKey, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`service control ${method} ${path}: ${response.status} ${JSON.stringify(reply)}`);
    return reply;
  }

  // Gives `address` one new coin per amount (base units, decimal text).
  fund(address, amounts) {
    return this.control('POST', '/fund', { address: address.toLowerCase(), amounts });
  }

  // {registered, balance, coins, drafts, operations, sessions} of `address`.
  state(address) {
    return this.control('GET', `/state?address=${encodeURIComponent(address.toLowerCase())}`);
  }

  schedule(schedule) {
    return this.control('POST', '/schedule', schedule);
  }

  advance(operationId, status) {
    return this.control('POST', '/advance', { operationId, status });
  }

  // Waits on the service until `count` requests to `path` ("…*" for a prefix) arrived.
  async awaitRequests(path, count = 1, timeoutMs = kDeadlineMs) {
    const query = new URLSearchParams({ path, count: String(count), timeoutMs: String(timeoutMs) });
    const { requests } = await this.control('GET', `/requests?${query}`);
    if (requests.length < count) throw new Error(`the service saw ${requests.length} of ${count} requests to ${path}`);
    return requests;
  }

  stop() {
    this.child.stdin.end();
  }
}

// ---- the program -----------------------------------------------------------------------------

// A scratch home the program keeps its data, state and temporary files in; one per journey, so
// that a restart finds the wallet the journey made.
export class Home {
  constructor(root) {
    this.root = root;
    for (const folder of ['home', 'data', 'state', 'tmp', 'files']) mkdirSync(join(root, folder), { recursive: true, mode: 0o700 });
  }

  get dataFolder() {
    return join(this.root, 'data', kAppFolder);
  }

  // Where the test keeps files it hands to the program through a dialog.
  file(name) {
    return join(this.root, 'files', name);
  }

  // The answer the next file dialog gives (written whole, then moved in place).
  scriptDialog(answer) {
    mkdirSync(this.dataFolder, { recursive: true, mode: 0o700 });
    const script = join(this.dataFolder, 'test-dialog-answer');
    writeFileSync(`${script}.new`, `${answer}\n`, { mode: 0o600 });
    renameSync(`${script}.new`, script);
  }

  environment(extra = {}) {
    const env = {};
    for (const name of ['PATH', 'DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR', 'LANG']) {
      if (process.env[name]) env[name] = process.env[name];
    }
    return {
      ...env,
      HOME: join(this.root, 'home'),
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_STATE_HOME: join(this.root, 'state'),
      TMPDIR: join(this.root, 'tmp'),
      // The toolkit and the web engine keep caches for the life of the process; a leak report
      // at exit would be about them.
      ASAN_OPTIONS: 'detect_leaks=0',
      UBSAN_OPTIONS: 'print_stacktrace=1',
      // The virtual display has no graphics card: GL is Mesa's software renderer, on which the
      // program turns the web view's hardware acceleration off by itself, as it does on any such
      // machine. The screenshots are then taken through the program's hook.
      LIBGL_ALWAYS_SOFTWARE: '1',
      ...extra,
    };
  }
}

// One start of the program. `exited` settles with {code, signal} when it ends.
export class Program {
  // `executable`: the program file to run (a journey may run a copy of its own).
  static start(home, log, extraEnv = {}, executable = setting('ORVEX_E2E_PROGRAM')) {
    const child = spawn(executable, [], { env: home.environment(extraEnv), stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.pipe(log, { end: false });
    child.stderr.pipe(log, { end: false });
    return new Program(child);
  }

  constructor(child) {
    this.child = child;
    this.pid = child.pid;
    this.exit = null;
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
      });
    });
  }

  // Waits for the end; throws when it does not come before the deadline.
  async waitExit(timeoutMs = kDeadlineMs) {
    return waitFor('the program to end', () => this.exit, timeoutMs);
  }

  kill(signal = 'SIGKILL') {
    if (this.exit === null) this.child.kill(signal);
  }
}

// WebKitWebDriver attached to one running program through its automation channel.
class Driver {
  static async start(channelPort, log) {
    const port = await freePort();
    const child = spawn(setting('ORVEX_E2E_WEBDRIVER'), [`--port=${port}`, `--target=127.0.0.1:${channelPort}`], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.pipe(log, { end: false });
    child.stderr.pipe(log, { end: false });
    const url = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver to listen', async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
      const status = await (await fetch(`${url}/status`)).json();
      return status.value?.ready === true;
    });
    return { url, child };
  }
}

// ---- the page --------------------------------------------------------------------------------

// An XPath string literal for any text.
export function literal(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

// The running program seen through WebDriver, with the steps of a journey.
export class Page {
  constructor(run, program, session, driver) {
    this.run = run;
    this.program = program;
    this.session = session;
    this.driver = driver;
  }

  // The first visible element the XPath names, once there is one.
  element(xpath, what = xpath, timeoutMs = kDeadlineMs) {
    return waitFor(what, async () => {
      this.assertRunning();
      for (const element of await this.session.findAll('xpath', xpath)) {
        if (await this.session.displayed(element)) return element;
      }
      return null;
    }, timeoutMs);
  }

  assertRunning() {
    if (this.program.exit !== null) throw new Error(`the program ended: ${JSON.stringify(this.program.exit)}`);
  }

  heading(text, timeoutMs) {
    return this.element(`//*[self::h1 or self::h2][normalize-space(.)=${literal(text)}]`, `the heading "${text}"`, timeoutMs);
  }

  // A button by the words it shows or its accessible name, once it can be pressed.
  async button(name, timeoutMs) {
    const xpath = `//button[normalize-space(.)=${literal(name)} or @aria-label=${literal(name)}]`;
    return waitFor(`the button "${name}" to be enabled`, async () => {
      const element = await this.element(xpath, `the button "${name}"`, timeoutMs);
      return (await this.session.enabled(element)) ? element : null;
    }, timeoutMs);
  }

  async press(name) {
    await this.session.click(await this.button(name));
  }

  // Types `text` into the input with this id, replacing what it held. The screens clear their
  // password fields in an effect after a change of screen or state, which may land just after
  // the typing: the text is typed again until it is still there once the page has painted.
  async fill(id, text) {
    await waitFor(`#${id} to hold what was typed`, async () => {
      const input = await this.element(`//input[@id=${literal(id)}]`, `the field #${id}`);
      if ((await this.session.property(input, 'value')) !== text) {
        await this.session.clear(input);
        await this.session.type(input, text);
      }
      await this.painted();
      return (await this.session.property(input, 'value')) === text;
    });
  }

  // Returns once the page painted twice: what the DOM holds is on screen and the effects that
  // follow a render have run.
  painted() {
    return this.session.executeAsync(
      'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
    );
  }

  // Waits until the page shows `text` somewhere (its rendered text, not hidden markup).
  showsText(text, timeoutMs) {
    return waitFor(`the page to show "${text}"`, async () => {
      this.assertRunning();
      return this.session.execute('return document.body.innerText.includes(arguments[0]);', [text]);
    }, timeoutMs);
  }

  // The rendered text of the first visible element matching the CSS selector.
  async textOf(selector) {
    const element = await this.element(`//*[${cssClassTest(selector)}]`, `an element ${selector}`);
    return this.session.text(element);
  }

  // Waits until an element with the class (any of them, not only the first) shows exactly
  // `expected`.
  classShows(className, expected, timeoutMs) {
    return waitFor(`.${className} to show "${expected}"`, async () => {
      this.assertRunning();
      const texts = await this.session.execute(
        'return [...document.getElementsByClassName(arguments[0])].map((e) => e.innerText.trim());',
        [className],
      );
      return texts.includes(expected);
    }, timeoutMs);
  }

  // Saves what the window shows as <artifacts>/<journey>/<NN>-<name>.png.
  async shot(name) {
    await this.run.screenshot(this, name);
  }

  // Ends the WebDriver session and its driver; the program keeps running.
  async detach() {
    await this.session.close().catch(() => {});
    this.driver.child.kill('SIGTERM');
  }
}

function cssClassTest(selector) {
  if (!selector.startsWith('.')) throw new Error(`only class selectors are supported: ${selector}`);
  return `contains(concat(' ', normalize-space(@class), ' '), ${literal(` ${selector.slice(1)} `)})`;
}

// ---- a journey -------------------------------------------------------------------------------

export class Run {
  constructor(name) {
    this.name = name;
    this.folder = join(setting('ORVEX_E2E_ARTIFACTS'), name);
    rmSync(this.folder, { recursive: true, force: true });
    mkdirSync(this.folder, { recursive: true });
    this.log = createWriteStream(join(this.folder, 'programs.log'));
    this.shots = 0;
    this.pages = [];
    this.programs = [];
    this.homes = [];
    this.service = null;
    this.lastPage = null;
    this.hooks = 0;
    this.ownHooks = [];
  }

  async startService() {
    this.service = await Service.start(this.log);
    return this.service;
  }

  newHome() {
    const home = new Home(mkdtempSync(join(tmpdir(), `orvex-${this.name}-`)));
    this.homes.push(home);
    return home;
  }

  // The scratch homes go once the journey passed; a failed one keeps them to look at.
  removeHomes() {
    for (const home of this.homes) {
      try {
        rmSync(home.root, { recursive: true, force: true, maxRetries: 5 });
      } catch (error) {
        console.log(`  (scratch home ${home.root} left behind: ${error.message})`);
      }
    }
  }

  // Starts the program in `home` and attaches WebDriver to its window once the page is loaded.
  // The program reports to a hook, which takes the screenshots: the journey's own when
  // `extraEnv` names one, else one of its own.
  async open(home, extraEnv = {}, executable = undefined) {
    const channel = await freePort();
    let hook = Hook.find(extraEnv.ORVEX_TEST_HOOK_SOCKET);
    if (hook === undefined) {
      this.hooks += 1;
      hook = await Hook.listen(home, `program-${this.hooks}`);
      this.ownHooks.push(hook);
    }
    const program = Program.start(
      home,
      this.log,
      { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${channel}`, ...hook.environment(), ...extraEnv },
      executable,
    );
    program.automationPort = channel;
    program.hook = hook;
    this.programs.push(program);
    return this.attach(program);
  }

  // Attaches a new WebDriver session to `program`'s window through its automation channel (also
  // after the program replaced itself with execv: the new image opens the same channel).
  async attach(program) {
    await waitFor('the program to open its automation channel', async () => {
      if (program.exit !== null) throw new Error(`the program ended: ${JSON.stringify(program.exit)}`);
      return accepts(program.automationPort);
    });
    const driver = await Driver.start(program.automationPort, this.log);
    const session = await Session.create(driver.url);
    const page = new Page(this, program, session, driver);
    this.lastPage = page;
    this.pages.push(page);
    await waitFor('the page to load', async () => (await session.execute('return document.readyState;')) === 'complete');
    return page;
  }

  // The program draws its page without compositing under the virtual display, where
  // WebDriver's screenshots never return: the program takes them from its web view itself.
  async screenshot(page, name) {
    // What the DOM holds now reaches the screen only with the next frames painted.
    await page.painted();
    this.shots += 1;
    const file = join(this.folder, `${String(this.shots).padStart(2, '0')}-${name}.png`);
    await page.program.hook.screenshot(file);
    console.log(`  screenshot ${file}`);
  }

  step(text) {
    console.log(`- ${text}`);
  }

  // Flushes and closes the programs' log (the children's pipes into it are cut first).
  async closeLog() {
    for (const program of this.programs) {
      program.child.stdout?.unpipe(this.log);
      program.child.stderr?.unpipe(this.log);
    }
    for (const page of this.pages) {
      page.driver.child.stdout?.unpipe(this.log);
      page.driver.child.stderr?.unpipe(this.log);
    }
    this.service?.child.stderr.unpipe(this.log);
    this.log.end();
    await once(this.log, 'finish');
  }

  async cleanUp() {
    for (const page of this.pages) page.driver.child.kill('SIGTERM');
    for (const program of this.programs) program.kill('SIGKILL');
    for (const hook of this.ownHooks) hook.close();
    this.service?.stop();
  }
}

// How much of the programs' output a failed journey prints.
const kLogTail = 40;

export function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
  console.log(`  ok: ${what}`);
}

// Runs one journey and exits with its outcome.
export async function journey(name, body) {
  const run = new Run(name);
  let failed = null;
  try {
    await body(run);
  } catch (error) {
    failed = error;
    if (run.lastPage) await run.screenshot(run.lastPage, 'failure').catch(() => {});
  }
  // Whether each program was still running when the journey failed (the clean-up kills them).
  const states = run.programs.map((program) => `program ${program.pid}: ${program.exit === null ? 'running' : `ended ${JSON.stringify(program.exit)}`}`);
  await run.cleanUp();
  if (failed) {
    console.error(`journey ${name}: FAILED: ${failed.stack ?? failed}`);
    for (const state of states) console.error(state);
    await run.closeLog();
    // A CI log keeps only the end of each suite's output: the programs' last words go there too.
    const output = readFileSync(join(run.folder, 'programs.log'), 'utf8').trimEnd();
    if (output === '') {
      console.error('the programs printed nothing');
    } else {
      const lines = output.split('\n');
      console.error(`the last ${Math.min(lines.length, kLogTail)} lines of the programs' output:`);
      for (const line of lines.slice(-kLogTail)) console.error(`| ${line}`);
    }
    console.error(`(all of it is in ${join(run.folder, 'programs.log')}; their homes: ${run.homes.map((h) => h.root).join(' ')})`);
    process.exit(1);
  }
  // The killed programs' web processes may still be writing into their homes for a moment.
  await Promise.all(run.programs.map((program) => program.exited));
  run.removeHomes();
  console.log(`journey ${name}: passed`);
  process.exit(0);
}
