// The reference service's behaviour: log-in, sessions, the product token's coins, drafts,
// operations, the update feed, and the test controls (scripted faults, dishonest proposals,
// schedules, the request log). It holds no sockets itself: server.mjs hands it the requests of
// the HTTPS listener (`handle`) and of the loopback control listener (`control`).
//
// The parts live in modules of their own: the coins and operations in ledger.mjs, the drafts
// and their proposals in drafts.mjs, the scripted faults in faults.mjs, the control interface
// and the request log in control.mjs. This module routes the wallet's requests to them and
// holds the log-in and the update feed.
import { randomBytes, randomUUID } from "node:crypto";
import { getAddress } from "ethers";
import { ConnectionCount, DEFAULT_SCHEDULE, PACKAGE_PREFIX, RequestLog, control } from "./control.mjs";
import { Drafts } from "./drafts.mjs";
import { Faults } from "./faults.mjs";
import { HttpError, errorResult, fail, iso, jsonResult, parseJsonObject, readBody, send } from "./http.mjs";
import { Ledger } from "./ledger.mjs";
import { CHAIN_ID, DECIMALS, PROTOCOL, SYMBOL, TOKEN_ADDRESS, isLowercaseAddress, loginMessage, loginSigner } from "./orvex.mjs";

const LOGIN_SECONDS = 300;
const SESSION_SECONDS = 1800;
const FEED_PATH = "/desktop-updates/orvex/latest.json";

export { DEFAULT_SCHEDULE };

export class ReferenceService {
  // loginHost: the host the wallet is built to name in its log-in message.
  // accessCodes: the organisation codes that let an unregistered wallet log in.
  // now: the clock (milliseconds); tests of the service may pass their own.
  constructor({ loginHost, accessCodes = [], now = () => Date.now() }) {
    if (!loginHost) throw new Error("loginHost is required");
    this.loginHost = loginHost;
    this.defaultAccessCodes = [...accessCodes];
    this.now = now;
    this.ledger = new Ledger(this);
    this.drafts = new Drafts(this);
    this.faults = new Faults();
    this.requestLog = new RequestLog();
    this.connections = new ConnectionCount();
    this.reset();
  }

  reset({ accessCodes, schedule } = {}) {
    this.faults.reset();
    this.registered = new Set();
    this.accessCodes = new Set(accessCodes ?? this.defaultAccessCodes);
    this.challenges = new Map();
    this.sessions = new Map();
    this.ledger.reset();
    this.drafts.reset();
    this.schedule = { ...DEFAULT_SCHEDULE, ...(schedule ?? {}) };
    this.feed = null;
    this.packages = new Map();
    this.requestLog.reset();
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
    this.requestLog.log({ method: req.method, path: req.url, headers: { ...req.headers }, body: body.toString("utf8") });

    const fault = this.faults.take(req.method, path);
    if (fault && (await this.faults.apply(fault, req, res))) return;

    let result;
    try {
      result = this.route(req, path, body);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      result = errorResult(error.status, error.code, error.message);
    }
    if (fault) result = this.faults.transform(fault, result);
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
      this.ledger.tick(address);
      return jsonResult(200, { protocol: PROTOCOL, chainId: CHAIN_ID, token: TOKEN_ADDRESS, symbol: SYMBOL, decimals: DECIMALS, address });
    }
    if (rest === "balance") {
      get();
      return jsonResult(200, { balance: this.ledger.balanceOf(address).toString() });
    }
    if (rest === "history") {
      get();
      return jsonResult(200, { operations: this.ledger.historyOf(address) });
    }
    if (rest === "prepare") return this.drafts.prepare(address, post());
    let match = /^operations\/([^/]+)$/.exec(rest);
    if (match) {
      get();
      return this.ledger.operation(address, match[1]);
    }
    match = /^drafts\/([^/]+)$/.exec(rest);
    if (match) {
      get();
      return this.drafts.poll(address, match[1]);
    }
    match = /^drafts\/([^/]+)\/(submit|cancel)$/.exec(rest);
    if (match) {
      const args = post();
      return match[2] === "submit" ? this.drafts.submit(address, match[1], args) : this.drafts.cancel(address, match[1]);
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

  // ---- the control interface ---------------------------------------------------------------

  control(req, res) {
    return control(this, req, res);
  }
}

export { FEED_PATH, PACKAGE_PREFIX, getAddress };
