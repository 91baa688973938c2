// The few WebDriver commands the suite uses, spoken over HTTP to WebKitWebDriver: a session on
// the program's own view, the page's title, elements found by CSS or XPath, clicks, typing, an
// element's text, scripts run in the page and screenshots.
//
//   const session = await Session.create(driverUrl);
//   const button = await session.find('xpath', '//button[normalize-space(.)="Войти"]');
//   await session.click(button);
//
// Every command throws a WebDriverError (with the protocol's error name) when the driver refuses.

const kElementKey = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(command, error, message) {
    super(`${command}: ${error}: ${message}`);
    this.error = error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, 'unreadable reply', `${response.status} ${text.slice(0, 200)}`);
  }
  if (!response.ok || (reply.value && reply.value.error)) {
    throw new WebDriverError(`${method} ${path}`, reply.value?.error ?? response.status, reply.value?.message ?? text);
  }
  return reply.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // Opens a session on the browser the driver was started for (--target).
  static async create(base, capabilities = {}) {
    const value = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  async close() {
    await this.command('DELETE', '');
  }

  title() {
    return this.command('GET', '/title');
  }

  // The first element matching, or throws "no such element".
  async find(using, value) {
    return (await this.command('POST', '/element', { using, value }))[kElementKey];
  }

  async findAll(using, value) {
    return (await this.command('POST', '/elements', { using, value })).map((e) => e[kElementKey]);
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  clear(element) {
    return this.command('POST', `/element/${element}/clear`, {});
  }

  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  text(element) {
    return this.command('GET', `/element/${element}/text`);
  }

  property(element, name) {
    return this.command('GET', `/element/${element}/property/${encodeURIComponent(name)}`);
  }

  displayed(element) {
    return this.command('GET', `/element/${element}/displayed`);
  }

  enabled(element) {
    return this.command('GET', `/element/${element}/enabled`);
  }

  // Runs `script` (a function body) in the page with `args`; returns its value.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs `script` with a callback as its last argument; returns what it passes the callback.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // The visible part of the view as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }
}
