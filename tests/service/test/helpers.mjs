// Shared by the service's own tests: a running service in a scratch folder, an HTTPS client
// that trusts only that run's authority, the control interface, and wallet-side signing done
// with ethers the way the wallet does it.
import { mkdtempSync, rmSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { after, before, beforeEach } from "node:test";
import { join } from "node:path";
import { Wallet, SigningKey, getBytes } from "ethers";
import { startService } from "../lib/listen.mjs";
import { approvalDigest } from "../lib/orvex.mjs";

export const LOGIN_HOST = "wallet-service.test";

export async function withService(options = {}) {
  const dir = mkdtempSync(join(tmpdir(), "orvex-service-test-"));
  const running = await startService({ stateDir: join(dir, "state"), loginHost: LOGIN_HOST, ...options });
  const close = running.close;
  running.close = async () => {
    await close();
    rmSync(dir, { recursive: true, force: true });
  };
  return running;
}

// One service for a test file: started before its first test, closed after its last, and reset
// before each test (keeping the run's access code, plus `reset`) with the clock set back to the
// real one. `onStart` receives the running service.
export function useService(onStart, reset = {}) {
  let running;
  before(async () => {
    running = await withService();
    onStart(running);
  });
  after(() => running.close());
  beforeEach(async () => {
    running.service.now = () => Date.now();
    await control(running, "POST", "/reset", { accessCodes: [running.accessCode], ...reset });
  });
}

// One HTTPS request to the service. Gives { status, headers, text, json }.
export function call(running, method, path, { body, token, headers = {}, raw } = {}) {
  const url = new URL(path, running.baseUrl);
  const payload = raw !== undefined ? Buffer.from(raw) : body !== undefined ? Buffer.from(JSON.stringify(body)) : null;
  return new Promise((resolve, reject) => {
    const req = httpsRequest(
      url,
      {
        method,
        ca: running.ca,
        headers: {
          "content-type": "application/json",
          ...(token ? { authorization: `Bearer ${token}` } : {}),
          ...(payload ? { "content-length": payload.length } : {}),
          ...headers,
        },
        agent: false,
      },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("error", reject);
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          let json;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode, headers: res.headers, text, bytes: Buffer.concat(chunks), json });
        });
      },
    );
    req.on("error", reject);
    if (payload) req.write(payload);
    req.end();
  });
}

// One request to the control interface; a failure there is a broken test.
export function control(running, method, path, body) {
  const url = new URL(path, running.control);
  const payload = body !== undefined ? Buffer.from(JSON.stringify(body)) : null;
  return new Promise((resolve, reject) => {
    const req = httpRequest(
      url,
      { method, headers: { "x-control-key": running.controlKey, "content-type": "application/json" }, agent: false },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => {
          const json = JSON.parse(Buffer.concat(chunks).toString("utf8"));
          if (res.statusCode !== 200) reject(new Error(`control ${path}: ${res.statusCode} ${JSON.stringify(json)}`));
          else resolve(json);
        });
      },
    );
    req.on("error", reject);
    if (payload) req.write(payload);
    req.end();
  });
}

export const errorCode = (answer) => answer.json?.error?.code;

// A wallet key; the address as the wallet writes it (lowercase).
export function newWallet() {
  const wallet = Wallet.createRandom();
  return { wallet, address: wallet.address.toLowerCase() };
}

// Logs `who` in (with the run's access code unless told otherwise); gives the session answer.
export async function logIn(running, who, { accessCode = running.accessCode } = {}) {
  const challenge = await call(running, "POST", "/v1/auth/challenge", {
    body: accessCode ? { accessCode, address: who.address } : { address: who.address },
    headers: { "x-orvex-wallet": "1" },
  });
  if (challenge.status !== 200) throw new Error(`challenge: ${challenge.status} ${challenge.text}`);
  const signature = await who.wallet.signMessage(challenge.json.message);
  const session = await call(running, "POST", "/v1/auth/verify", {
    body: { challengeId: challenge.json.challengeId, message: challenge.json.message, signature },
  });
  if (session.status !== 200) throw new Error(`verify: ${session.status} ${session.text}`);
  return session.json;
}

// The wallet's transfer signatures: over the digest itself, ending in the parity 0 or 1.
export function signDigest(wallet, digest) {
  const signature = new SigningKey(wallet.privateKey).sign(getBytes(digest));
  return signature.r + signature.s.slice(2) + (signature.v - 27).toString(16).padStart(2, "0");
}

export function submitBody(wallet, operationId, challenge) {
  return {
    signature: signDigest(wallet, challenge.digest),
    approval: signDigest(wallet, approvalDigest(operationId, challenge.expiresAt, challenge.digest)),
  };
}
