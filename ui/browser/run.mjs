// The built interface in a real browser. Serves the production build under the production
// content-security policy, stands in for the web view's message handler and event function,
// walks the main journeys, checks every screen for accessibility faults in both themes and
// saves a screenshot of each.
//
//   node browser/run.mjs <dist folder> <screenshot folder>
//
// Prints one line per check and ends with "browser suite: N checks passed"; exits non-zero on
// the first failure.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';
import { ScriptedBackend } from './backend.mjs';

const require = createRequire(import.meta.url);
const [dist, shots] = process.argv.slice(2);
if (!dist || !shots) {
  console.error('usage: run.mjs <dist folder> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });

// The policy the program serves with every embedded file: its directives, plus the digest of
// the one script module among the script sources.
const page = readFileSync(join(dist, 'index.html'), 'utf8');
const modulePath = /<script type="module"[^>]*src="([^"]+)"/.exec(page)?.[1];
if (!modulePath) throw new Error('the built page names no script module');
const digest = createHash('sha256').update(readFileSync(join(dist, modulePath))).digest('base64');
const kPolicy =
  `default-src 'self'; script-src 'self' 'sha256-${digest}'; style-src 'self' 'unsafe-inline'; ` +
  "img-src 'self' data:; font-src 'self'; connect-src orvex-ipc: orvex-ipc://localhost; " +
  "object-src 'none'; base-uri 'none'; form-action 'none'";

const kTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };
const server = createServer((request, response) => {
  const path = new URL(request.url, 'http://127.0.0.1').pathname;
  // The browser asks for an icon on its own; the page names none.
  if (path === '/favicon.ico') {
    response.writeHead(204).end();
    return;
  }
  const file = normalize(join(dist, path === '/' ? 'index.html' : path));
  if (!file.startsWith(normalize(dist) + sep) || !kTypes[extname(file)]) {
    response.writeHead(404).end();
    return;
  }
  let body;
  try {
    body = readFileSync(file);
  } catch {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': kTypes[extname(file)], 'Content-Security-Policy': kPolicy });
  response.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Playwright gives the browser a fresh, temporary --user-data-dir of its own.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});

const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
let passed = 0;
function pass(what) {
  passed += 1;
  console.log(`ok ${passed} - ${what}`);
}
function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  pass(what);
}

// The shell's side of the page: the message handler answers through the scripted back end,
// and policy violations are collected for the end of each journey.
const kHarness = `
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  window.webkit = { messageHandlers: { orvex: { postMessage: (message) => window.__orvexBackend(message) } } };
`;

async function openPage(backend, theme = 'dark') {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'ru-RU', timezoneId: 'Europe/Moscow' });
  const tab = await context.newPage();
  await tab.exposeFunction('__orvexBackend', (message) => backend.handle(message));
  await tab.addInitScript(kHarness);
  if (theme === 'light') await tab.addInitScript(() => window.localStorage.setItem('orvex-theme', 'light'));
  const errors = [];
  tab.on('pageerror', (error) => errors.push(String(error)));
  tab.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await tab.goto(`${origin}/`);
  return { context, tab, errors };
}

async function emit(tab, event, payload) {
  await tab.evaluate(([name, json]) => window.__orvexEmit(name, json), [event, JSON.stringify(payload)]);
}

// Through the screen's own theme button where it can be pressed, so that the button's icon and
// name follow; behind an open dialog the attribute is set directly.
async function setTheme(tab, theme) {
  const current = await tab.evaluate(() => document.documentElement.getAttribute('data-theme'));
  if (current === theme) return;
  const button = tab.getByRole('button', { name: theme === 'light' ? 'Включить светлую тему' : 'Включить тёмную тему' });
  const dialogOpen = (await tab.getByRole('dialog').count()) > 0;
  if (!dialogOpen && (await button.count()) === 1) await button.click();
  else await tab.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
  await tab.waitForFunction((value) => document.documentElement.getAttribute('data-theme') === value, theme);
}

// Every screen is checked and photographed in both themes; the theme the user chose is put
// back afterwards.
async function checkScreen(tab, name) {
  const chosen = await tab.evaluate(() => document.documentElement.getAttribute('data-theme'));
  if (!(await tab.evaluate(() => typeof window.axe === 'object'))) await tab.evaluate(axeSource);
  for (const theme of ['dark', 'light']) {
    await setTheme(tab, theme);
    const violations = await tab.evaluate(async () => {
      const list = (result) => result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      // The update trigger's accessible name is fixed by design and differs from the words
      // it shows (the version number); it is checked for everything else on its own.
      const page = await window.axe.run({ exclude: [['.update-trigger']] }, { resultTypes: ['violations'] });
      const triggers = document.querySelectorAll('.update-trigger').length
        ? await window.axe.run(
            { include: [['.update-trigger']] },
            { resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: false } } },
          )
        : { violations: [] };
      return [...list(page), ...list(triggers)];
    });
    if (violations.length > 0) throw new Error(`accessibility faults on ${name} (${theme}):\n  ${violations.join('\n  ')}`);
    await tab.screenshot({ path: join(shots, `${name}-${theme}.png`) });
    pass(`${name} (${theme}): no accessibility faults, screenshot saved`);
  }
  await setTheme(tab, chosen);
}

async function finish({ context, tab, errors }, journey) {
  const violations = await tab.evaluate(() => window.__violations);
  check(violations.length === 0, `${journey}: the policy reported no violation ${violations.join('; ')}`);
  check(errors.length === 0, `${journey}: no script error ${errors.join('; ')}`);
  await context.close();
}

const heading = (tab, name) => tab.getByRole('heading', { name, exact: true }).waitFor();

try {
  // Start: the starting card while the back end is silent, the error card when it fails.
  {
    const session = await openPage(new ScriptedBackend({ holdStart: true }));
    await session.tab.getByText('Запуск кошелька…').waitFor();
    const card = session.tab.getByRole('status');
    check(
      (await card.locator('.brand-name').textContent()) === 'Orvex' &&
        (await card.getByRole('button', { name: 'Обновления приложения' }).isVisible()) &&
        (await card.getByRole('button', { name: 'Включить светлую тему' }).isVisible()),
      'the starting card carries the brand, the update trigger and the theme button',
    );
    await checkScreen(session.tab, 'starting');
    // The violation listener must see what the policy blocks, or its silence means nothing.
    await session.tab.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__ran = true';
      document.head.append(script);
    });
    await session.tab.waitForFunction(() => window.__violations.length > 0);
    check(!(await session.tab.evaluate(() => window.__ran === true)), 'the policy blocks an inline script and the harness sees it');
    await session.tab.evaluate(() => window.__violations.splice(0));
    session.errors.splice(0);
    await finish(session, 'starting');
  }
  {
    const session = await openPage(new ScriptedBackend({ failStart: true }));
    await heading(session.tab, 'Не удалось открыть кошелёк');
    await session.tab.getByText('Профиль кошелька уже открыт в другом окне Orvex.').waitFor();
    await checkScreen(session.tab, 'start-error');
    await finish(session, 'start error');
  }

  // Onboarding → backup → log-in → workspace → send → receipt.
  const backend = new ScriptedBackend();
  const session = await openPage(backend);
  const { tab } = session;
  await heading(tab, 'Кошелёк Orvex');
  await checkScreen(tab, 'onboarding-create');
  await tab.getByRole('tab', { name: 'Из файла' }).click();
  await checkScreen(tab, 'onboarding-import');
  await tab.getByRole('tab', { name: 'Создать' }).click();
  await tab.getByLabel('Пароль', { exact: true }).fill('correct horse battery');
  await tab.getByLabel('Повторите пароль').fill('correct horse battery');
  await tab.getByText('Совпадает', { exact: true }).waitFor();
  await tab.getByRole('button', { name: 'Создать кошелёк' }).click();
  await heading(tab, 'Резервная копия');
  await checkScreen(tab, 'backup');
  await tab.getByRole('button', { name: 'Сохранить файл' }).click();
  await heading(tab, 'Вход в сеть');
  await tab.getByText('Резервная копия успешно сохранена на диск.').waitFor();
  await checkScreen(tab, 'login');
  await tab.getByRole('button', { name: 'QR' }).click();
  await heading(tab, 'Получить ORX');
  await checkScreen(tab, 'login-receive');
  await tab.keyboard.press('Escape');
  await tab.getByLabel('Код подключения').fill('  ORG-7731  ');
  await tab.getByRole('button', { name: 'Войти' }).click();
  await heading(tab, 'Баланс');
  check(
    JSON.stringify(backend.calls.find((c) => c.command === 'wallet_login').args) === '{"accessCode":"ORG-7731"}',
    'the log-in sends the trimmed access code',
  );
  await tab.getByText('187,5').waitFor();
  await checkScreen(tab, 'workspace-portfolio');
  await tab.getByRole('navigation').getByRole('button', { name: 'Операции' }).click();
  await heading(tab, 'Операции');
  await checkScreen(tab, 'workspace-operations');
  await tab.getByRole('button', { name: 'Биржа' }).click();
  await heading(tab, 'Биржа');
  await checkScreen(tab, 'workspace-market');
  await tab.getByRole('button', { name: 'Портфель' }).click();
  // A narrow window: the menu turns into a bar above the content.
  await tab.setViewportSize({ width: 640, height: 760 });
  await heading(tab, 'Баланс');
  check(!(await tab.locator('.account-chip').isVisible()), 'a narrow window hides the account chip');
  await checkScreen(tab, 'workspace-narrow');
  // The smallest window the program allows: the menu stays at the side, and the top bar keeps
  // the synchronisation status and the refresh at the left, the theme and lock at the right, on
  // one row.
  await tab.setViewportSize({ width: 760, height: 600 });
  await heading(tab, 'Баланс');
  const bar = await tab.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const [whole, left, right] = [box('.topbar'), box('.topbar-left'), box('.topbar-right')];
    return { wholeRight: whole.right, leftTop: left.top, rightTop: right.top, rightRight: right.right, rightLeft: right.left, leftRight: left.right };
  });
  check(
    Math.abs(bar.leftTop - bar.rightTop) < 1 && Math.abs(bar.rightRight - bar.wholeRight) < 1 && bar.leftRight <= bar.rightLeft,
    `the smallest window keeps the top bar on one row ${JSON.stringify(bar)}`,
  );
  await checkScreen(tab, 'workspace-smallest');
  await tab.setViewportSize({ width: 1100, height: 760 });

  await tab.getByRole('button', { name: 'Получить' }).click();
  await heading(tab, 'Получить V');
  await checkScreen(tab, 'workspace-receive');
  await tab.getByRole('button', { name: 'Закрыть окно' }).click();

  await tab.getByRole('button', { name: 'Отправить' }).click();
  await heading(tab, 'Отправить V');
  await tab.getByLabel('Получатель').fill('0x8ba1f109551bD432803012645Ac136ddd64DBA72');
  await tab.getByLabel('Сумма').fill('12,5');
  await checkScreen(tab, 'send-form');
  await tab.getByRole('button', { name: 'Далее' }).click();
  await heading(tab, 'Проверьте перевод');
  check(
    backend.calls.find((c) => c.command === 'wallet_prepare').args.input.amount === '12.5',
    'the prepared amount is sent with a point',
  );
  await tab.getByRole('timer').waitFor();
  await checkScreen(tab, 'send-confirm');
  await tab.getByRole('button', { name: 'Подтвердить' }).click();
  await heading(tab, 'Операция');
  await tab.getByText('Ожидает подтверждения').first().waitFor();
  await emit(tab, 'wallet-state', backend.settle());
  await tab.getByRole('button', { name: 'Открыть в Blockscout' }).waitFor();
  await checkScreen(tab, 'receipt');
  await tab.getByRole('button', { name: 'Закрыть', exact: true }).click();

  // Lock, then unlock with a wrong and the right password; the automatic log-in follows.
  await tab.getByRole('button', { name: 'Заблокировать' }).click();
  await heading(tab, 'Вход в кошелёк');
  await tab.getByLabel('Пароль', { exact: true }).fill('wrong password');
  await tab.getByRole('button', { name: 'Разблокировать' }).click();
  await tab.getByText('Неверный пароль или повреждённая копия кошелька.').waitFor();
  await checkScreen(tab, 'unlock');
  await tab.getByLabel('Пароль', { exact: true }).fill('correct horse battery');
  await tab.getByRole('button', { name: 'Разблокировать' }).click();
  await heading(tab, 'Баланс');
  check(backend.calls.at(-1).command === 'wallet_login', 'an unlock logs in at once');

  // The update dialog: check, then install; it cannot be closed while downloading.
  await tab.getByRole('button', { name: 'Обновления приложения' }).click();
  await heading(tab, 'Обновления Orvex');
  await checkScreen(tab, 'update-dialog');
  backend.offerUpdate = true;
  await tab.getByRole('button', { name: 'Проверить обновления' }).click();
  await heading(tab, 'Доступна версия 0.4.0');
  await checkScreen(tab, 'update-available');
  await tab.getByRole('button', { name: 'Обновить и перезапустить' }).click();
  await emit(tab, 'updater-state', { ...backend.updater, downloaded: 512, total: 1024 });
  await tab.getByText('Скачиваем обновление · 50%').waitFor();
  await tab.keyboard.press('Escape');
  check(await tab.getByRole('dialog').isVisible(), 'Escape does not close the dialog while downloading');
  check((await tab.getByRole('progressbar', { name: 'Скачивание обновления' }).getAttribute('value')) === '50', 'the progress bar shows 50');
  await checkScreen(tab, 'update-downloading');
  await finish(session, 'main journeys');
} finally {
  await browser.close();
  server.close();
}
console.log(`browser suite: ${passed} checks passed`);
