// The package check fails, naming the package, when a program that the suites start comes from a
// package that scripts/setup would not install. Each case takes one package out of a copy of the
// lists (or scans a small tree of its own) and looks for that package's name in the refusal.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const check = join(root, 'scripts/check-packages');

function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'orvex-check-packages-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A copy of the real lists without `pkg` (its own line only).
function listsWithout(dir, pkg) {
  const lists = join(dir, 'packages');
  cpSync(join(root, 'scripts/packages'), lists, { recursive: true });
  let removed = false;
  for (const name of ['api', 'base', 'browser', 'config', 'e2e', 'program', 'records', 'service', 'signer', 'updater']) {
    const file = join(lists, `${name}.txt`);
    let text;
    try {
      text = readFileSync(file, 'utf8');
    } catch {
      continue;
    }
    const kept = text.split('\n').filter((line) => line.trim() !== pkg);
    removed ||= kept.length !== text.split('\n').length;
    writeFileSync(file, kept.join('\n'));
  }
  assert.ok(removed, `${pkg} is in no list to begin with`);
  return lists;
}

function run(...args) {
  return new Promise((done) => {
    execFile(process.execPath, [check, ...args], (error, stdout, stderr) => {
      done({ status: error ? error.code : 0, output: stdout + stderr });
    });
  });
}

// The cases are independent; each runs the check as a process of its own, side by side.
describe('the package check', { concurrency: true }, () => {
  test('the repository as it stands passes', async () => {
    const { status, output } = await run();
    assert.equal(status, 0, output);
  });

  // Each program reached in a different way: a path in a page driver, find_program(), a launcher's
  // own helper, a C++ argv list, a compiler in the presets, a dependency of a listed package.
  for (const [pkg, program] of [
    ['chromium', '/usr/bin/chromium'],
    ['webkit2gtk-driver', 'WebKitWebDriver'],
    ['xauth', 'xauth'],
    ['minisign', 'minisign'],
    ['clang-16', 'clang++-16'],
    ['dbus', 'dbus-run-session'],
  ]) {
    test(`without ${pkg} in the lists the check fails and names it`, async (t) => {
      const { status, output } = await run('--packages', listsWithout(scratch(t), pkg));
      assert.equal(status, 1, output);
      assert.match(output, new RegExp(`${program.replace(/[+/]/g, '\\$&')} .*(package|not on this machine)`));
    });
  }

  test('each kind of place that starts a program is read', async (t) => {
    const tree = scratch(t);
    const lists = join(tree, 'lists');
    mkdirSync(lists);
    writeFileSync(join(lists, 'none.txt'), '# nothing\n');
    mkdirSync(join(tree, 'scripts'));
    mkdirSync(join(tree, 'tests'));
    writeFileSync(join(tree, 'scripts/tool'), '#!/usr/bin/env bash\nset -e\nif true; then xdotool search x | head; fi\n');
    writeFileSync(join(tree, 'CMakeLists.txt'), 'find_program(DRIVER WebKitWebDriver REQUIRED)\n');
    writeFileSync(join(tree, 'tests/spawn.mjs'), "execFileSync('openssl', ['version']);\n");
    writeFileSync(join(tree, 'tests/tool_test.cpp'), 'run_program({"minisign", "-V"});\n');
    const { status, output } = await run('--root', tree, '--packages', lists);
    assert.equal(status, 1, output);
    for (const [program, pkg] of [['xdotool', 'xdotool'], ['WebKitWebDriver', 'webkit2gtk-driver'],
      ['openssl', 'openssl'], ['minisign', 'minisign']]) {
      assert.match(output, new RegExp(`${program} \\(started in .*\\) comes from the package ${pkg}`), output);
    }
  });

  test('a program named by path that is on no machine is refused', async (t) => {
    const tree = scratch(t);
    mkdirSync(join(tree, 'tests'));
    // Built from parts, so that the check's scan of this file does not find it.
    const path = ['', 'usr', 'bin', 'orvex-no-such-browser'].join('/');
    writeFileSync(join(tree, 'tests/browser.mjs'), `launch({ executablePath: '${path}' });\n`);
    const { status, output } = await run('--root', tree, '--packages', join(root, 'scripts/packages'));
    assert.equal(status, 1, output);
    assert.match(output, /\/usr\/bin\/orvex-no-such-browser .*is not on this machine/);
  });
});
