// The program's test hook, reached by the path of a listening socket (ORVEX_TEST_HOOK_SOCKET):
// the program connects when it starts, and again when it starts itself anew after an update.
// Lines it reports are kept in order; a journey waits for the next line with a prefix, or sends
// a command ("clock-advance 300", "screenshot <file>", "close"). The harness gives every program it
// starts a hook of its own, which takes the journey's screenshots; a journey that drives the hook
// itself listens first and passes hook.environment() to run.open, which then uses that one.
//
//   const hook = await Hook.listen(home);
//   const page = await run.open(home, hook.environment());
//   hook.send('clock-advance 300');
//   await hook.next('clock-advanced ');
import { once } from 'node:events';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { kDeadlineMs } from './harness.mjs';

export class Hook {
  static async listen(home, name = 'hook') {
    const hook = new Hook(join(home.root, `${name}.sock`));
    hook.server.listen(hook.path);
    await once(hook.server, 'listening');
    Hook.byPath.set(hook.path, hook);
    return hook;
  }

  // The listening hook whose environment() names `path`, if any.
  static find(path) {
    return Hook.byPath.get(path);
  }

  constructor(path) {
    this.path = path;
    this.lines = [];
    this.read = 0;
    this.connections = 0;
    this.socket = null;
    this.waiters = new Set();
    this.server = createServer((socket) => {
      // A new connection is a new start of the program; the previous one has gone.
      this.connections += 1;
      this.socket = socket;
      this.push(`hook-connected ${this.connections}`);
      createInterface({ input: socket }).on('line', (line) => this.push(line));
      socket.on('error', () => {});
    });
  }

  environment() {
    return { ORVEX_TEST_HOOK_SOCKET: this.path };
  }

  push(line) {
    this.lines.push(line);
    for (const wake of this.waiters) wake();
  }

  // The next line (after those already returned) that starts with `prefix`; lines before it
  // are passed over. Throws when none comes before the deadline.
  async next(prefix, timeoutMs = kDeadlineMs) {
    return this.#waitFor(() => {
      while (this.read < this.lines.length) {
        const line = this.lines[this.read];
        this.read += 1;
        if (line.startsWith(prefix)) return line;
      }
      return undefined;
    }, timeoutMs, `timed out waiting for the program's hook to report "${prefix}"`);
  }

  // The next line starting with each of `prefixes` (after those already returned), in whichever
  // order they come; returned in the order of `prefixes`. Lines before the last of them are
  // passed over. Throws when not all of them come before the deadline.
  async nextEach(prefixes, timeoutMs = kDeadlineMs) {
    const from = this.read;
    const found = await this.#waitFor(() => {
      const at = prefixes.map((prefix) => {
        for (let i = from; i < this.lines.length; i += 1) {
          if (this.lines[i].startsWith(prefix)) return i;
        }
        return -1;
      });
      return at.every((i) => i >= 0) ? at : undefined;
    }, timeoutMs, `timed out waiting for the program's hook to report ${prefixes.map((p) => `"${p}"`).join(' and ')}`);
    this.read = Math.max(...found) + 1;
    return found.map((i) => this.lines[i]);
  }

  // Passes over every line reported so far: next() then waits for what comes after this moment.
  skipReported() {
    this.read = this.lines.length;
  }

  // Calls `look` now and after every new line until it gives a line; throws `failure` once
  // `timeoutMs` has passed.
  async #waitFor(look, timeoutMs, failure) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const line = look();
      if (line !== undefined) return line;
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(failure);
      await new Promise((resolve) => {
        const wake = () => {
          clearTimeout(timer);
          this.waiters.delete(wake);
          resolve();
        };
        const timer = setTimeout(wake, left);
        this.waiters.add(wake);
      });
    }
  }

  // Sends `command` and waits for its answer: the first line starting with `prefix` that comes
  // after it. Lines the journey waits for with next() stay unread.
  async request(command, prefix, timeoutMs = kDeadlineMs) {
    const from = this.lines.length;
    this.send(command);
    return this.#waitFor(
      () => this.lines.slice(from).find((l) => l.startsWith(prefix)),
      timeoutMs,
      `timed out waiting for the program's hook to answer "${command}"`,
    );
  }

  // Saves what the window shows to `file` (PNG), taken by the program from its web view.
  async screenshot(file) {
    const line = await this.request(`screenshot ${file}`, 'screenshot-');
    if (line !== 'screenshot-saved') throw new Error(`the program could not take a screenshot: ${line}`);
  }

  send(command) {
    if (this.socket === null || this.socket.destroyed) throw new Error('the program is not connected to its hook');
    this.socket.write(`${command}\n`);
  }

  // Moves the back end's idle clock forward by `seconds`; returns the whole shift so far.
  async advanceClock(seconds) {
    this.send(`clock-advance ${seconds}`);
    const line = await this.next('clock-');
    if (!line.startsWith('clock-advanced ')) throw new Error(`the program refused to move its clock: ${line}`);
    return Number(line.slice('clock-advanced '.length));
  }

  close() {
    this.socket?.destroy();
    this.server.close();
    Hook.byPath.delete(this.path);
  }
}

Hook.byPath = new Map();
