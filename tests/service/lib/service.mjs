// The reference service's behaviour: log-in, sessions, the product token's coins, drafts,
// operations, the update feed, and the test controls (scripted faults, dishonest proposals,
// schedules, the request log). It holds no sockets itself: server.mjs hands it the requests of
// the HTTPS listener (`handle`) and of the loopback control listener (`control`).
import { randomBytes, randomUUID } from "node:crypto";
import { readFile } from "node:fs/promises";
import { isAbsolute } from "node:path";
import { getAddress } from "ethers";
import {
  CHAIN_ID,
  DECIMALS,
  MAX_CHALLENGE_SECONDS,
  PROTOCOL,
  SYMBOL,
  TOKEN_ADDRESS,
  approvalDigest,
  digestSigner,
  isCanonicalUuid,
  isLowercaseAddress,
  loginMessage,
  loginSigner,
  parsePositiveAmount,
  transferDigest,
} from "./orvex.mjs";

// Request bodies above this are refused unread; no wallet request comes near it.
const MAX_REQUEST_BYTES = 1 << 20;
const MAX_INPUTS = 32;
const MAX_HISTORY = 100;
const LOGIN_SECONDS = 300;
const SESSION_SECONDS = 1800;
const FEED_PATH = "/desktop-updates/orvex/latest.json";
const PACKAGE_PREFIX = "/desktop-updates/orvex/packages/";
const FINAL = new Set(["confirmed", "failed"]);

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

const DISHONEST_KINDS = new Set([
  "wrongRecipient",
  "wrongAmount",
  "changeToOther",
  "thirdOutput",
  "foreignInputs",
  "badDigest",
  "longExpiry",
]);

const FAULT_KINDS = new Set([
  "status",
  "unauthorized",
  "unregistered",
  "notFound",
  "hang",
  "delay",
  "cut",
  "oversize",
  "otherId",
  "contradict",
]);

class HttpError extends Error {
  constructor(status, code, message = code) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const fail = (status, code, message) => {
  throw new HttpError(status, code, message);
};

const hex = (bytes) => "0x" + randomBytes(bytes).toString("hex");
const iso = (millis) => new Date(millis).toISOString();

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_REQUEST_BYTES) {
        reject(new HttpError(413, "REQUEST_TOO_LARGE"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function parseJsonObject(buffer) {
  let value;
  try {
    value = JSON.parse(buffer.toString("utf8"));
  } catch {
    fail(400, "INVALID_REQUEST", "the body is not JSON");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    fail(400, "INVALID_REQUEST", "the body is not a JSON object");
  }
  return value;
}

const jsonResult = (status, json) => ({ status, json });
const errorResult = (status, code, message = code) => jsonResult(status, { error: { code, message } });

function send(res, result) {
  if (res.writableEnded || res.destroyed) return;
  const headers = { ...(result.headers ?? {}) };
  let body;
  if (result.raw !== undefined) {
    body = Buffer.isBuffer(result.raw) ? result.raw : Buffer.from(String(result.raw));
  } else if (result.json !== undefined) {
    body = Buffer.from(JSON.stringify(result.json));
    headers["content-type"] ??= "application/json";
  } else {
    body = Buffer.alloc(0);
  }
  if (result.contentLength === false) {
    // Without a length Node frames the answer as chunks; send it in several.
    res.writeHead(result.status, headers);
    const step = 16384;
    for (let at = 0; at < body.length; at += step) res.write(body.subarray(at, at + step));
    res.end();
  } else {
    headers["content-length"] = String(body.length);
    res.writeHead(result.status, headers);
    res.end(body);
  }
}

function pathMatches(pattern, path) {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

export class ReferenceService {
  // loginHost: the host the wallet is built to name in its log-in message.
  // accessCodes: the organisation codes that let an unregistered wallet log in.
  // now: the clock (milliseconds); tests of the service may pass their own.
  constructor({ loginHost, accessCodes = [], now = () => Date.now() }) {
    if (!loginHost) throw new Error("loginHost is required");
    this.loginHost = loginHost;
    this.defaultAccessCodes = [...accessCodes];
    this.now = now;
    this.hanging = new Set();
    this.reset();
  }

  reset({ accessCodes, schedule } = {}) {
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
    this.registered = new Set();
    this.accessCodes = new Set(accessCodes ?? this.defaultAccessCodes);
    this.challenges = new Map();
    this.sessions = new Map();
    this.coins = new Map(); // salt -> {salt, owner, amount (bigint), spent, lockedBy}
    this.drafts = new Map();
    this.operations = new Map();
    this.operationOrder = []; // newest first
    this.forbidden = new Set();
    this.schedule = { ...DEFAULT_SCHEDULE, ...(schedule ?? {}) };
    this.faults = [];
    this.dishonest = [];
    this.feed = null;
    this.packages = new Map();
    this.requests = [];
    this.waiters = [];
  }

  // ---- the wallet-facing listener ----------------------------------------------------------

  async handle(req, res) {
    const url = new URL(req.url, "https://service.invalid");
    const path = url.pathname;
    let body = Buffer.alloc(0);
    try {
      body = await readBody(req);
    } catch (error) {
      if (error instanceof HttpError) send(res, errorResult(error.status, error.code));
      return;
    }
    this.log({ method: req.method, path: req.url, headers: { ...req.headers }, body: body.toString("utf8") });

    const fault = this.takeFault(req.method, path);
    if (fault && (await this.applyFault(fault, req, res))) return;

    let result;
    try {
      result = this.route(req, path, body);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      result = errorResult(error.status, error.code, error.message);
    }
    if (fault) result = this.transform(fault, result);
    send(res, result);
  }

  route(req, path, body) {
    const method = req.method;
    const post = () => {
      if (method !== "POST") fail(405, "METHOD_NOT_ALLOWED");
      return parseJsonObject(body);
    };
    const get = () => {
      if (method !== "GET") fail(405, "METHOD_NOT_ALLOWED");
    };

    if (path === "/v1/auth/challenge") return this.challenge(req, post());
    if (path === "/v1/auth/verify") return this.verify(post());
    if (path === "/v1/auth/logout") {
      post();
      return this.logout(req);
    }
    if (path === FEED_PATH) {
      get();
      if (!this.feed) fail(404, "NOT_FOUND", "no update feed is configured");
      return this.feed;
    }
    if (path.startsWith(PACKAGE_PREFIX)) {
      get();
      const pkg = this.packages.get(decodeURIComponent(path.slice(PACKAGE_PREFIX.length)));
      if (!pkg) fail(404, "NOT_FOUND", "no such package");
      return { status: 200, raw: pkg.bytes, contentLength: pkg.contentLength, headers: { "content-type": "application/octet-stream" } };
    }
    if (!path.startsWith("/v1/orvex/")) fail(404, "NOT_FOUND", "no such endpoint");

    const address = this.authenticate(req);
    const rest = path.slice("/v1/orvex/".length);
    if (rest === "profile") {
      get();
      this.tick(address);
      return jsonResult(200, { protocol: PROTOCOL, chainId: CHAIN_ID, token: TOKEN_ADDRESS, symbol: SYMBOL, decimals: DECIMALS, address });
    }
    if (rest === "balance") {
      get();
      return jsonResult(200, { balance: this.balanceOf(address).toString() });
    }
    if (rest === "history") {
      get();
      return jsonResult(200, { operations: this.historyOf(address) });
    }
    if (rest === "prepare") return this.prepare(address, post());
    let match = /^operations\/([^/]+)$/.exec(rest);
    if (match) {
      get();
      return this.operation(address, match[1]);
    }
    match = /^drafts\/([^/]+)$/.exec(rest);
    if (match) {
      get();
      return this.pollDraft(address, match[1]);
    }
    match = /^drafts\/([^/]+)\/(submit|cancel)$/.exec(rest);
    if (match) {
      const args = post();
      return match[2] === "submit" ? this.submit(address, match[1], args) : this.cancel(address, match[1]);
    }
    fail(404, "NOT_FOUND", "no such endpoint");
  }

  // ---- log-in ------------------------------------------------------------------------------

  challenge(req, args) {
    // Only the wallet program asks for log-in challenges, and it says so.
    if (req.headers["x-orvex-wallet"] !== "1") fail(400, "WALLET_UPDATE_REQUIRED", "the x-orvex-wallet header is missing");
    const address = args.address;
    if (!isLowercaseAddress(address)) fail(400, "INVALID_ADDRESS");
    if (!this.registered.has(address)) {
      if (args.accessCode === undefined) fail(403, "WALLET_UNREGISTERED", "this wallet needs an access code");
      if (typeof args.accessCode !== "string" || !this.accessCodes.has(args.accessCode)) {
        fail(403, "INVALID_ACCESS_CODE");
      }
    }
    const now = this.now();
    const challengeId = randomUUID();
    const nonce = randomBytes(16).toString("hex");
    const issuedAt = iso(now);
    const expirationTime = iso(now + LOGIN_SECONDS * 1000);
    const message = loginMessage({ host: this.loginHost, address, nonce, issuedAt, expirationTime });
    this.challenges.set(challengeId, {
      address,
      message,
      expiresAt: now + LOGIN_SECONDS * 1000,
      registers: !this.registered.has(address),
    });
    return jsonResult(200, { challengeId, message, nonce, issuedAt, expirationTime });
  }

  verify(args) {
    const { challengeId, message, signature } = args;
    const challenge = typeof challengeId === "string" ? this.challenges.get(challengeId) : undefined;
    if (!challenge) fail(401, "STALE_NONCE", "unknown or used challenge");
    // One attempt per challenge, whatever its outcome: a guessed signature gets no second try.
    this.challenges.delete(challengeId);
    if (this.now() >= challenge.expiresAt) fail(401, "STALE_NONCE", "the challenge expired");
    if (message !== challenge.message) fail(401, "INVALID_SIGNATURE", "the message is not the one issued");
    if (loginSigner(message, signature) !== challenge.address) fail(401, "INVALID_SIGNATURE");
    if (challenge.registers) this.registered.add(challenge.address);
    const token = randomBytes(32).toString("base64url");
    const expiresAt = this.now() + SESSION_SECONDS * 1000;
    this.sessions.set(token, { address: challenge.address, expiresAt });
    return jsonResult(200, { token, expiresAt: iso(expiresAt), address: challenge.address });
  }

  bearer(req) {
    const header = req.headers.authorization ?? "";
    return header.startsWith("Bearer ") ? header.slice(7) : null;
  }

  logout(req) {
    const token = this.bearer(req);
    if (!token || !this.sessions.delete(token)) fail(401, "UNAUTHORIZED");
    return jsonResult(200, {});
  }

  authenticate(req) {
    const token = this.bearer(req);
    const session = token ? this.sessions.get(token) : undefined;
    if (!session) fail(401, "UNAUTHORIZED");
    if (this.now() >= session.expiresAt) {
      this.sessions.delete(token);
      fail(401, "UNAUTHORIZED", "the session expired");
    }
    if (!this.registered.has(session.address)) fail(403, "WALLET_UNREGISTERED");
    return session.address;
  }

  // ---- coins -------------------------------------------------------------------------------

  fund(address, amounts) {
    if (!isLowercaseAddress(address)) fail(400, "INVALID_ADDRESS");
    const made = [];
    for (const text of amounts) {
      const amount = parsePositiveAmount(String(text));
      if (amount === null) fail(400, "INVALID_AMOUNT");
      const coin = { salt: hex(32), owner: address, amount, spent: false, lockedBy: null };
      this.coins.set(coin.salt, coin);
      made.push(coin.salt);
    }
    return made;
  }

  unspent(address) {
    return [...this.coins.values()].filter((coin) => coin.owner === address && !coin.spent);
  }

  balanceOf(address) {
    return this.unspent(address).reduce((sum, coin) => sum + coin.amount, 0n);
  }

  // ---- operations --------------------------------------------------------------------------

  view(operation, address) {
    return {
      operationId: operation.operationId,
      status: operation.status,
      direction: operation.from === address ? "outgoing" : "incoming",
      from: operation.from,
      recipient: operation.recipient,
      amount: operation.amount.toString(),
      createdAt: iso(operation.createdAt),
      updatedAt: iso(operation.updatedAt),
      transactionHash: operation.transactionHash,
      failureCode: operation.failureCode,
    };
  }

  visibleTo(operation, address) {
    return operation.from === address || (operation.recipient === address && operation.status === "confirmed");
  }

  // The sender's refreshes are the clock of the automatic schedule: no timers, so a test
  // decides exactly how many refreshes an operation takes, and every answer of one refresh
  // (profile, balance, history, polls) shows the same moment.
  tick(address) {
    for (const operation of this.operations.values()) {
      if (operation.from !== address || operation.schedule.manual || FINAL.has(operation.status)) continue;
      operation.ticks += 1;
      const { queuedRefreshes, submittedRefreshes, outcome, failureCode } = operation.schedule;
      if (operation.status === "queued" && operation.ticks >= queuedRefreshes) this.advance(operation, "submitted");
      if (operation.status === "submitted" && operation.ticks >= queuedRefreshes + submittedRefreshes) {
        this.advance(operation, outcome, failureCode);
      }
    }
  }

  advance(operation, status, failureCode) {
    if (FINAL.has(operation.status)) fail(409, "OPERATION_FINAL", "the operation is already final");
    if (!["queued", "submitted", "confirmed", "failed"].includes(status)) fail(400, "INVALID_STATUS");
    operation.status = status;
    operation.updatedAt = Math.max(this.now(), operation.createdAt);
    if (status === "confirmed") {
      for (const salt of operation.inputs) {
        const coin = this.coins.get(salt);
        coin.spent = true;
        coin.lockedBy = null;
      }
      for (const output of operation.outputs) {
        this.coins.set(output.salt, { salt: output.salt, owner: output.owner, amount: output.amount, spent: false, lockedBy: null });
      }
      operation.transactionHash = hex(32);
    } else if (status === "failed") {
      for (const salt of operation.inputs) this.coins.get(salt).lockedBy = null;
      operation.failureCode = failureCode ?? this.schedule.failureCode;
    }
  }

  historyOf(address) {
    return this.operationOrder
      .map((id) => this.operations.get(id))
      .filter((operation) => this.visibleTo(operation, address))
      .slice(0, MAX_HISTORY)
      .map((operation) => this.view(operation, address));
  }

  operation(address, id) {
    const operation = this.operations.get(id);
    if (!operation || !this.visibleTo(operation, address)) fail(404, "NOT_FOUND");
    return jsonResult(200, this.view(operation, address));
  }

  // ---- transfers ---------------------------------------------------------------------------

  busy(address) {
    for (const draft of this.drafts.values()) {
      if (draft.owner === address && this.draftHoldsCoins(draft)) return true;
    }
    for (const operation of this.operations.values()) {
      if (operation.from === address && !FINAL.has(operation.status)) return true;
    }
    return false;
  }

  // A draft keeps its coins until it is cancelled, submitted or its proposal lapses unsigned.
  draftHoldsCoins(draft) {
    if (draft.state === "preparing") return true;
    if (draft.state === "ready") {
      if (Math.floor(this.now() / 1000) < draft.challenge.expiresAt) return true;
      this.release(draft);
      draft.state = "lapsed";
    }
    return false;
  }

  release(draft) {
    for (const salt of draft.inputs) {
      const coin = this.coins.get(salt);
      if (coin.lockedBy === draft.id) coin.lockedBy = null;
    }
  }

  prepare(address, args) {
    const { operationId, recipient, amount: amountText } = args;
    if (!isCanonicalUuid(operationId)) fail(400, "INVALID_REQUEST", "operationId must be a lowercase UUID");
    if (!isLowercaseAddress(recipient) || /^0x0{40}$/.test(recipient)) fail(400, "INVALID_ADDRESS");
    const amount = parsePositiveAmount(amountText);
    if (amount === null) fail(400, "INVALID_AMOUNT");
    if (recipient === address) fail(400, "SELF_TRANSFER");
    if (this.forbidden.has(recipient)) fail(403, "RECIPIENT_FORBIDDEN");
    const existing = this.drafts.get(operationId) ?? this.operations.get(operationId);
    if (existing) {
      const same = existing.owner === address && existing.recipient === recipient && existing.amount === amount && existing.state === "preparing";
      if (same) return jsonResult(200, { operationId });
      fail(409, "ACCOUNT_CONFLICT", "this operation id is taken");
    }
    if (this.busy(address)) fail(409, "TRANSFER_PENDING");
    if (this.balanceOf(address) < amount) fail(400, "INSUFFICIENT_BALANCE");
    // Largest coins first, so a transfer needs as few inputs as possible.
    const free = this.unspent(address)
      .filter((coin) => coin.lockedBy === null)
      .sort((a, b) => (a.amount < b.amount ? 1 : a.amount > b.amount ? -1 : 0));
    const inputs = [];
    let sum = 0n;
    for (const coin of free) {
      if (sum >= amount || inputs.length === MAX_INPUTS) break;
      inputs.push(coin);
      sum += coin.amount;
    }
    if (sum < amount) fail(409, "INSUFFICIENT_FUNDS", "the free coins cannot pay this amount");
    for (const coin of inputs) coin.lockedBy = operationId;
    this.drafts.set(operationId, {
      id: operationId,
      owner: address,
      recipient,
      amount,
      inputs: inputs.map((coin) => coin.salt),
      state: "preparing",
      pollsLeft: this.schedule.draftPolls,
      challenge: null,
      dishonest: this.dishonest.shift() ?? null,
    });
    return jsonResult(200, { operationId });
  }

  ownDraft(address, id) {
    const draft = this.drafts.get(id);
    if (!draft || draft.owner !== address) fail(404, "NOT_FOUND");
    return draft;
  }

  pollDraft(address, id) {
    const draft = this.ownDraft(address, id);
    if (draft.state === "cancelled") fail(409, "DRAFT_CANCELLED");
    if (draft.state === "submitted") fail(409, "OPERATION_PENDING");
    if (draft.pollsLeft > 0) {
      draft.pollsLeft -= 1;
      return jsonResult(200, { challenge: null });
    }
    const nowSeconds = Math.floor(this.now() / 1000);
    if (!draft.challenge || nowSeconds >= draft.challenge.expiresAt) {
      if (draft.state === "lapsed") {
        // The coins were freed when the proposal lapsed; take them again if still free.
        for (const salt of draft.inputs) {
          const coin = this.coins.get(salt);
          if (coin.spent || coin.lockedBy !== null) fail(409, "DRAFT_EXPIRED");
        }
        for (const salt of draft.inputs) this.coins.get(salt).lockedBy = draft.id;
      }
      draft.challenge = this.propose(draft, nowSeconds);
      draft.state = "ready";
    }
    const { expiresAt, digest, inputs, outputs } = draft.challenge;
    const wire = (coin) => ({ salt: coin.salt, owner: coin.owner, amount: coin.amount.toString() });
    return jsonResult(200, {
      challenge: {
        operationId: draft.id,
        chainId: CHAIN_ID,
        token: TOKEN_ADDRESS,
        expiresAt,
        digest,
        inputs: inputs.map(wire),
        outputs: outputs.map(wire),
      },
    });
  }

  // The coins and digest of a draft's proposal: honest unless a dishonest proposal was queued.
  propose(draft, nowSeconds) {
    const inputs = draft.inputs.map((salt) => {
      const coin = this.coins.get(salt);
      return { salt, owner: coin.owner, amount: coin.amount };
    });
    const sum = inputs.reduce((total, coin) => total + coin.amount, 0n);
    const change = sum - draft.amount;
    const stranger = () => hex(20);
    const outputs = [{ salt: hex(32), owner: draft.recipient, amount: draft.amount }];
    if (change > 0n) outputs.push({ salt: hex(32), owner: draft.owner, amount: change });
    let expiresAt = nowSeconds + Math.min(this.schedule.challengeSeconds, MAX_CHALLENGE_SECONDS);
    const needChange = (least) => {
      if (change < least) fail(500, "CANNOT_PROPOSE", `this dishonest proposal needs change of at least ${least}`);
    };
    switch (draft.dishonest) {
      case "wrongRecipient":
        outputs[0].owner = stranger();
        break;
      case "wrongAmount":
        // Less to the recipient, more back to the sender: the sums still balance.
        if (draft.amount < 2n) fail(500, "CANNOT_PROPOSE", "this dishonest proposal needs an amount of 2 or more");
        outputs[0].amount -= 1n;
        if (outputs.length === 1) outputs.push({ salt: hex(32), owner: draft.owner, amount: 0n });
        outputs[1].amount += 1n;
        break;
      case "changeToOther":
        needChange(1n);
        outputs[1].owner = stranger();
        break;
      case "thirdOutput":
        needChange(2n);
        outputs[1].amount -= 1n;
        outputs.push({ salt: hex(32), owner: draft.owner, amount: 1n });
        break;
      case "foreignInputs": {
        const foreign = { salt: hex(32), owner: stranger(), amount: 7n, spent: false, lockedBy: draft.id };
        this.coins.set(foreign.salt, foreign);
        inputs.push({ salt: foreign.salt, owner: foreign.owner, amount: foreign.amount });
        if (outputs.length === 1) outputs.push({ salt: hex(32), owner: draft.owner, amount: 0n });
        outputs[1].amount += foreign.amount;
        break;
      }
      case "longExpiry":
        expiresAt = nowSeconds + MAX_CHALLENGE_SECONDS + 60;
        break;
      default:
        break;
    }
    let digest = transferDigest(inputs, outputs);
    if (draft.dishonest === "badDigest") {
      const last = parseInt(digest.slice(-2), 16) ^ 1;
      digest = digest.slice(0, -2) + last.toString(16).padStart(2, "0");
    }
    return { expiresAt, digest, inputs, outputs };
  }

  submit(address, id, args) {
    const draft = this.ownDraft(address, id);
    if (draft.state === "cancelled") fail(409, "DRAFT_CANCELLED");
    if (draft.state === "submitted") fail(409, "OPERATION_PENDING");
    if (!draft.challenge) fail(409, "DRAFT_NOT_READY");
    const challenge = draft.challenge;
    if (Math.floor(this.now() / 1000) >= challenge.expiresAt) fail(400, "DRAFT_EXPIRED");
    if (draft.state !== "ready") fail(400, "DRAFT_EXPIRED");
    const { signature, approval } = args;
    if (digestSigner(challenge.digest, signature) !== address) {
      fail(400, "INVALID_SIGNATURE", "the transfer is not signed by the sender");
    }
    const approved = approvalDigest(id, challenge.expiresAt, challenge.digest);
    if (digestSigner(approved, approval) !== address) {
      fail(400, "INVALID_APPROVAL", "the approval is not signed by the sender");
    }
    draft.state = "submitted";
    const now = this.now();
    const operation = {
      operationId: id,
      status: "queued",
      from: address,
      recipient: draft.recipient,
      amount: draft.amount,
      createdAt: now,
      updatedAt: now,
      transactionHash: null,
      failureCode: null,
      inputs: challenge.inputs.map((coin) => coin.salt),
      outputs: challenge.outputs,
      ticks: 0,
      schedule: { ...this.schedule },
    };
    this.operations.set(id, operation);
    this.operationOrder.unshift(id);
    return jsonResult(200, { operationId: id, status: "queued" });
  }

  cancel(address, id) {
    const draft = this.ownDraft(address, id);
    if (draft.state === "submitted") fail(409, "OPERATION_PENDING");
    if (draft.state !== "cancelled") {
      this.release(draft);
      draft.state = "cancelled";
    }
    return jsonResult(200, {});
  }

  // ---- scripted faults ---------------------------------------------------------------------

  takeFault(method, path) {
    const index = this.faults.findIndex(
      (entry) => pathMatches(entry.path, path) && (!entry.method || entry.method === method),
    );
    if (index < 0) return null;
    const entry = this.faults[index];
    entry.remaining -= 1;
    if (entry.remaining <= 0) this.faults.splice(index, 1);
    return entry.fault;
  }

  // Answers the request itself for the faults that replace the service; returns false for the
  // faults that let it answer first and then change the answer (`transform`), or that only delay it.
  async applyFault(fault, req, res) {
    switch (fault.kind) {
      case "status": {
        const body = fault.body;
        const result =
          typeof body === "string" ? { status: fault.status, raw: body } : { status: fault.status, json: body ?? {} };
        send(res, { ...result, headers: fault.headers });
        return true;
      }
      case "unauthorized":
        send(res, errorResult(401, "UNAUTHORIZED"));
        return true;
      case "unregistered":
        send(res, errorResult(403, "WALLET_UNREGISTERED"));
        return true;
      case "notFound":
        send(res, errorResult(404, "NOT_FOUND"));
        return true;
      case "hang":
        // No answer at all: the client's own time-out (or its hanging up) ends the exchange.
        this.hanging.add(res);
        res.on("close", () => this.hanging.delete(res));
        return true;
      case "delay":
        await new Promise((resolve) => setTimeout(resolve, fault.ms ?? 0));
        return false;
      case "cut": {
        // Announce a whole answer, send part of it, then drop the connection.
        const length = fault.bytes ?? 1024;
        res.writeHead(fault.status ?? 200, { "content-type": "application/json", "content-length": String(length) });
        res.write(Buffer.alloc(Math.floor(length / 2), 0x20), () => res.destroy());
        return true;
      }
      case "oversize": {
        const bytes = fault.bytes ?? MAX_REQUEST_BYTES + 1;
        send(res, { status: fault.status ?? 200, raw: Buffer.alloc(bytes, 0x20), contentLength: fault.contentLength !== false });
        return true;
      }
      default:
        return false;
    }
  }

  transform(fault, result) {
    if (!result.json || result.status < 200 || result.status > 299) return result;
    const json = structuredClone(result.json);
    if (fault.kind === "otherId") {
      if (typeof json.operationId === "string") json.operationId = randomUUID();
    } else if (fault.kind === "contradict") {
      // A history that disagrees with what the wallet holds pending: the unsettled outgoing
      // operations now report another amount (or, with field "recipient", another recipient).
      for (const operation of json.operations ?? []) {
        if (operation.direction !== "outgoing" || FINAL.has(operation.status)) continue;
        if (fault.operationId && operation.operationId !== fault.operationId) continue;
        if (fault.field === "recipient") operation.recipient = hex(20);
        else operation.amount = (BigInt(operation.amount) + 1n).toString();
      }
    }
    return { ...result, json };
  }

  // ---- request log -------------------------------------------------------------------------

  log(entry) {
    this.requests.push({ seq: this.requests.length, ...entry });
    this.wakeWaiters();
  }

  wakeWaiters() {
    const ready = this.waiters.filter((waiter) => waiter.check());
    this.waiters = this.waiters.filter((waiter) => !ready.includes(waiter));
    for (const waiter of ready) waiter.resolve();
  }

  // ---- connections of the wallet-facing listener (counted by the listener) ------------------

  connectionOpened() {
    this.openConnections = (this.openConnections ?? 0) + 1;
  }

  connectionClosed() {
    this.openConnections -= 1;
    this.wakeWaiters();
  }

  // Waits until at most `open` connections of the wallet-facing listener are open, or until
  // `timeoutMs` passed; gives the number open either way.
  waitForConnections({ open = 0, timeoutMs = 10000 }) {
    const count = () => this.openConnections ?? 0;
    return new Promise((resolve) => {
      if (count() <= open) return resolve(count());
      const waiter = { check: () => count() <= open };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((other) => other !== waiter);
        resolve(count());
      }, timeoutMs);
      waiter.resolve = () => {
        clearTimeout(timer);
        resolve(count());
      };
      this.waiters.push(waiter);
    });
  }

  // Waits until `count` requests (matching `path` when given) arrived from `since` on, or until
  // `timeoutMs` passed; gives the matching requests either way.
  waitForRequests({ since = 0, count = 0, path, timeoutMs = 10000 }) {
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

  // ---- the control interface ---------------------------------------------------------------

  async control(req, res) {
    const url = new URL(req.url, "http://control.invalid");
    let result;
    try {
      const body = await readBody(req);
      const args = req.method === "POST" ? parseJsonObject(body.length ? body : Buffer.from("{}")) : {};
      result = await this.controlRoute(req.method, url, args);
    } catch (error) {
      if (!(error instanceof HttpError)) {
        result = errorResult(500, "INTERNAL", String(error?.message ?? error));
      } else {
        result = errorResult(error.status, error.code, error.message);
      }
    }
    send(res, result);
  }

  async controlRoute(method, url, args) {
    const path = url.pathname;
    if (method === "GET" && path === "/requests") {
      const number = (name, fallback) => (url.searchParams.has(name) ? Number(url.searchParams.get(name)) : fallback);
      const requests = await this.waitForRequests({
        since: number("since", 0),
        count: number("count", 0),
        path: url.searchParams.get("path") ?? undefined,
        timeoutMs: number("timeoutMs", 10000),
      });
      return jsonResult(200, { requests, total: this.requests.length });
    }
    if (method === "GET" && path === "/connections") {
      const number = (name, fallback) => (url.searchParams.has(name) ? Number(url.searchParams.get(name)) : fallback);
      const open = await this.waitForConnections({ open: number("open", 0), timeoutMs: number("timeoutMs", 10000) });
      return jsonResult(200, { open });
    }
    if (method === "GET" && path === "/state") return jsonResult(200, this.snapshot(url.searchParams.get("address")));
    if (method !== "POST") fail(404, "NOT_FOUND");
    switch (path) {
      case "/reset":
        this.reset(args);
        return jsonResult(200, {});
      case "/requests/clear":
        this.requests = [];
        return jsonResult(200, {});
      case "/fund": {
        const amounts = Array.isArray(args.amounts) ? args.amounts : [args.amount];
        return jsonResult(200, { salts: this.fund(args.address, amounts) });
      }
      case "/register":
      case "/unregister": {
        if (!isLowercaseAddress(args.address)) fail(400, "INVALID_ADDRESS");
        if (path === "/register") this.registered.add(args.address);
        else this.registered.delete(args.address);
        return jsonResult(200, {});
      }
      case "/access-codes":
        if (!Array.isArray(args.codes)) fail(400, "INVALID_REQUEST", "codes must be a list");
        this.accessCodes = new Set(args.codes);
        return jsonResult(200, {});
      case "/forbid":
        if (!isLowercaseAddress(args.address)) fail(400, "INVALID_ADDRESS");
        this.forbidden.add(args.address);
        return jsonResult(200, {});
      case "/schedule": {
        const unknown = Object.keys(args).filter((key) => !(key in DEFAULT_SCHEDULE));
        if (unknown.length) fail(400, "INVALID_REQUEST", `unknown schedule keys: ${unknown.join(", ")}`);
        this.schedule = { ...this.schedule, ...args };
        return jsonResult(200, { schedule: this.schedule });
      }
      case "/advance": {
        const operation = this.operations.get(args.operationId);
        if (!operation) fail(404, "NOT_FOUND");
        this.advance(operation, args.status, args.failureCode);
        return jsonResult(200, this.view(operation, operation.from));
      }
      case "/sessions/expire": {
        for (const [token, session] of this.sessions) {
          if (!args.address || session.address === args.address) this.sessions.delete(token);
        }
        return jsonResult(200, {});
      }
      case "/faults": {
        const fault = args.fault ?? {};
        if (typeof args.path !== "string" || !FAULT_KINDS.has(fault.kind)) fail(400, "INVALID_REQUEST", "a path and a known fault kind are needed");
        this.faults.push({ path: args.path, method: args.method, remaining: args.count ?? 1, fault });
        return jsonResult(200, {});
      }
      case "/dishonest": {
        if (!DISHONEST_KINDS.has(args.kind)) fail(400, "INVALID_REQUEST", `kinds: ${[...DISHONEST_KINDS].join(", ")}`);
        for (let i = 0; i < (args.count ?? 1); i += 1) this.dishonest.push(args.kind);
        return jsonResult(200, {});
      }
      case "/feed":
        // Either a document served as JSON with status 200, or any status and raw body.
        if (args.document !== undefined) this.feed = jsonResult(200, args.document);
        else if (args.status !== undefined) this.feed = { status: args.status, raw: args.body ?? "" };
        else this.feed = null;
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
        this.packages.set(args.name, { bytes, contentLength: args.contentLength !== false });
        return jsonResult(200, { path: PACKAGE_PREFIX + args.name });
      }
      default:
        fail(404, "NOT_FOUND");
    }
  }

  snapshot(address) {
    const coins = [...this.coins.values()]
      .filter((coin) => !address || coin.owner === address)
      .map((coin) => ({ salt: coin.salt, owner: coin.owner, amount: coin.amount.toString(), spent: coin.spent, locked: coin.lockedBy !== null }));
    const drafts = [...this.drafts.values()]
      .filter((draft) => !address || draft.owner === address)
      .map((draft) => ({ id: draft.id, owner: draft.owner, recipient: draft.recipient, amount: draft.amount.toString(), state: draft.state }));
    const operations = this.operationOrder
      .map((id) => this.operations.get(id))
      .filter((operation) => !address || operation.from === address || operation.recipient === address)
      .map((operation) => this.view(operation, address ?? operation.from));
    return {
      registered: [...this.registered],
      balance: address ? this.balanceOf(address).toString() : null,
      coins,
      drafts,
      operations,
      sessions: [...this.sessions.values()].filter((session) => !address || session.address === address).length,
    };
  }
}

export { FEED_PATH, PACKAGE_PREFIX, getAddress };
