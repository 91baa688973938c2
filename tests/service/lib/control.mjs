// The reference service's control interface, for the tests alone (the loopback HTTP listener
// that only the holder of the run's control key reaches): the log of the wallet's requests and
// waits on it, the state of an address, and the levers (reset, funds, registrations, schedules,
// faults, dishonest proposals, the update feed and its packages).
import { readFile } from "node:fs/promises";
import { isAbsolute } from "node:path";
import { DISHONEST_KINDS } from "./drafts.mjs";
import { FAULT_KINDS } from "./faults.mjs";
import { HttpError, errorResult, fail, jsonResult, parseJsonObject, pathMatches, readBody, send } from "./http.mjs";
import { isLowercaseAddress } from "./orvex.mjs";

export const PACKAGE_PREFIX = "/desktop-updates/orvex/packages/";

export const DEFAULT_SCHEDULE = Object.freeze({
  // Draft polls answered "not ready" before the proposal appears.
  draftPolls: 1,
  // Seconds a proposal may be signed for (the wallet accepts at most 180).
  challengeSeconds: 120,
  // Refreshes of the sender (counted by its profile reads, the first request of every refresh)
  // that an operation stays "queued", then "submitted", before it settles with `outcome`.
  queuedRefreshes: 1,
  submittedRefreshes: 1,
  outcome: "confirmed",
  failureCode: "TRANSFER_REJECTED",
  // When true, operations move only when the control interface advances them.
  manual: false,
});

// Every request the wallet made, in order, and the tests' waits for them.
export class RequestLog {
  constructor() {
    this.reset();
  }

  reset() {
    this.requests = [];
    this.waiters = [];
  }

  clear() {
    this.requests = [];
  }

  log(entry) {
    this.requests.push({ seq: this.requests.length, ...entry });
    const ready = this.waiters.filter((waiter) => waiter.check());
    this.waiters = this.waiters.filter((waiter) => !ready.includes(waiter));
    for (const waiter of ready) waiter.resolve();
  }

  // Waits until `count` requests (matching `path` when given) arrived from `since` on, or until
  // `timeoutMs` passed; gives the matching requests either way.
  waitFor({ since = 0, count = 0, path, timeoutMs = 10000 }) {
    const matching = () =>
      this.requests.slice(since).filter((entry) => !path || pathMatches(path, entry.path.split("?")[0]));
    return new Promise((resolve) => {
      if (matching().length >= count) return resolve(matching());
      const waiter = { check: () => matching().length >= count };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((other) => other !== waiter);
        resolve(matching());
      }, timeoutMs);
      waiter.resolve = () => {
        clearTimeout(timer);
        resolve(matching());
      };
      this.waiters.push(waiter);
    });
  }
}

// The connections of the wallet-facing listener open at the moment (counted by the listener),
// and the tests' waits for them to close. Kept across resets: a reset closes no connection.
export class ConnectionCount {
  constructor() {
    this.open = 0;
    this.waiters = [];
  }

  opened() {
    this.open += 1;
  }

  closed() {
    this.open -= 1;
    const ready = this.waiters.filter((waiter) => this.open <= waiter.most);
    this.waiters = this.waiters.filter((waiter) => !ready.includes(waiter));
    for (const waiter of ready) waiter.resolve();
  }

  // Waits until at most `most` connections are open, or until `timeoutMs` passed; gives the
  // number open either way.
  waitFor({ most = 0, timeoutMs = 10000 }) {
    return new Promise((resolve) => {
      if (this.open <= most) return resolve(this.open);
      const waiter = { most };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((other) => other !== waiter);
        resolve(this.open);
      }, timeoutMs);
      waiter.resolve = () => {
        clearTimeout(timer);
        resolve(this.open);
      };
      this.waiters.push(waiter);
    });
  }
}

// Answers one request of the control listener on `service`.
export async function control(service, req, res) {
  const url = new URL(req.url, "http://control.invalid");
  let result;
  try {
    const body = await readBody(req);
    const args = req.method === "POST" ? parseJsonObject(body.length ? body : Buffer.from("{}")) : {};
    result = await route(service, req.method, url, args);
  } catch (error) {
    if (!(error instanceof HttpError)) {
      result = errorResult(500, "INTERNAL", String(error?.message ?? error));
    } else {
      result = errorResult(error.status, error.code, error.message);
    }
  }
  send(res, result);
}

async function route(service, method, url, args) {
  const path = url.pathname;
  const { ledger, drafts, faults, requestLog } = service;
  if (method === "GET" && path === "/requests") {
    const number = (name, fallback) => (url.searchParams.has(name) ? Number(url.searchParams.get(name)) : fallback);
    const requests = await requestLog.waitFor({
      since: number("since", 0),
      count: number("count", 0),
      path: url.searchParams.get("path") ?? undefined,
      timeoutMs: number("timeoutMs", 10000),
    });
    return jsonResult(200, { requests, total: requestLog.requests.length });
  }
  if (method === "GET" && path === "/connections") {
    const number = (name, fallback) => (url.searchParams.has(name) ? Number(url.searchParams.get(name)) : fallback);
    const open = await service.connections.waitFor({ most: number("open", 0), timeoutMs: number("timeoutMs", 10000) });
    return jsonResult(200, { open });
  }
  if (method === "GET" && path === "/state") return jsonResult(200, snapshot(service, url.searchParams.get("address")));
  if (method !== "POST") fail(404, "NOT_FOUND");
  switch (path) {
    case "/reset":
      service.reset(args);
      return jsonResult(200, {});
    case "/requests/clear":
      requestLog.clear();
      return jsonResult(200, {});
    case "/fund": {
      const amounts = Array.isArray(args.amounts) ? args.amounts : [args.amount];
      return jsonResult(200, { salts: ledger.fund(args.address, amounts) });
    }
    case "/register":
    case "/unregister": {
      if (!isLowercaseAddress(args.address)) fail(400, "INVALID_ADDRESS");
      if (path === "/register") service.registered.add(args.address);
      else service.registered.delete(args.address);
      return jsonResult(200, {});
    }
    case "/access-codes":
      if (!Array.isArray(args.codes)) fail(400, "INVALID_REQUEST", "codes must be a list");
      service.accessCodes = new Set(args.codes);
      return jsonResult(200, {});
    case "/forbid":
      if (!isLowercaseAddress(args.address)) fail(400, "INVALID_ADDRESS");
      drafts.forbidden.add(args.address);
      return jsonResult(200, {});
    case "/schedule": {
      const unknown = Object.keys(args).filter((key) => !(key in DEFAULT_SCHEDULE));
      if (unknown.length) fail(400, "INVALID_REQUEST", `unknown schedule keys: ${unknown.join(", ")}`);
      service.schedule = { ...service.schedule, ...args };
      return jsonResult(200, { schedule: service.schedule });
    }
    case "/advance": {
      const operation = ledger.operations.get(args.operationId);
      if (!operation) fail(404, "NOT_FOUND");
      ledger.advance(operation, args.status, args.failureCode);
      return jsonResult(200, ledger.view(operation, operation.from));
    }
    case "/sessions/expire": {
      for (const [token, session] of service.sessions) {
        if (!args.address || session.address === args.address) service.sessions.delete(token);
      }
      return jsonResult(200, {});
    }
    case "/faults": {
      const fault = args.fault ?? {};
      if (typeof args.path !== "string" || !FAULT_KINDS.has(fault.kind)) fail(400, "INVALID_REQUEST", "a path and a known fault kind are needed");
      faults.add({ path: args.path, method: args.method, count: args.count, fault });
      return jsonResult(200, {});
    }
    case "/dishonest": {
      if (!DISHONEST_KINDS.has(args.kind)) fail(400, "INVALID_REQUEST", `kinds: ${[...DISHONEST_KINDS].join(", ")}`);
      for (let i = 0; i < (args.count ?? 1); i += 1) drafts.dishonest.push(args.kind);
      return jsonResult(200, {});
    }
    case "/feed":
      // Either a document served as JSON with status 200, or any status and raw body.
      if (args.document !== undefined) service.feed = jsonResult(200, args.document);
      else if (args.status !== undefined) service.feed = { status: args.status, raw: args.body ?? "" };
      else service.feed = null;
      return jsonResult(200, {});
    case "/packages": {
      if (typeof args.name !== "string" || !/^[A-Za-z0-9._-]+$/.test(args.name)) fail(400, "INVALID_REQUEST", "bad package name");
      // A package is given inline (base64) or, when it is larger than a control request may
      // be (a whole program), as the absolute path of a file on this machine.
      let bytes;
      if (args.file !== undefined) {
        if (typeof args.file !== "string" || !isAbsolute(args.file) || args.base64 !== undefined) {
          fail(400, "INVALID_REQUEST", "file must be an absolute path, and given without base64");
        }
        try {
          bytes = await readFile(args.file);
        } catch (error) {
          fail(400, "INVALID_REQUEST", `cannot read the package file: ${error.code ?? error.message}`);
        }
      } else {
        bytes = Buffer.from(args.base64 ?? "", "base64");
      }
      service.packages.set(args.name, { bytes, contentLength: args.contentLength !== false });
      return jsonResult(200, { path: PACKAGE_PREFIX + args.name });
    }
    default:
      fail(404, "NOT_FOUND");
  }
}

// What the service holds for `address` (for every address when none is given).
function snapshot(service, address) {
  const { ledger, drafts } = service;
  const coins = [...ledger.coins.values()]
    .filter((coin) => !address || coin.owner === address)
    .map((coin) => ({ salt: coin.salt, owner: coin.owner, amount: coin.amount.toString(), spent: coin.spent, locked: coin.lockedBy !== null }));
  const draftList = [...drafts.drafts.values()]
    .filter((draft) => !address || draft.owner === address)
    .map((draft) => ({ id: draft.id, owner: draft.owner, recipient: draft.recipient, amount: draft.amount.toString(), state: draft.state }));
  const operations = ledger.operationOrder
    .map((id) => ledger.operations.get(id))
    .filter((operation) => !address || operation.from === address || operation.recipient === address)
    .map((operation) => ledger.view(operation, address ?? operation.from));
  return {
    registered: [...service.registered],
    balance: address ? ledger.balanceOf(address).toString() : null,
    coins,
    drafts: draftList,
    operations,
    sessions: [...service.sessions.values()].filter((session) => !address || session.address === address).length,
  };
}
