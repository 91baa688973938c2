// Log-in: challenges, verification, sessions, access codes, log-out.
import assert from "node:assert/strict";
import { test } from "node:test";
import { getAddress } from "ethers";
import { LOGIN_HOST, call, control, errorCode, logIn, newWallet, useService } from "./helpers.mjs";

let running;
useService((started) => (running = started));

const askChallenge = (body, headers = { "x-orvex-wallet": "1" }) =>
  call(running, "POST", "/v1/auth/challenge", { body, headers });

test("a challenge carries the log-in message for the wallet's build host", async () => {
  const who = newWallet();
  const before = Date.now();
  const answer = await askChallenge({ accessCode: running.accessCode, address: who.address });
  assert.equal(answer.status, 200);
  const { challengeId, message, nonce, issuedAt, expirationTime } = answer.json;
  assert.deepEqual(Object.keys(answer.json).sort(), ["challengeId", "expirationTime", "issuedAt", "message", "nonce"]);
  assert.match(challengeId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.match(nonce, /^[0-9a-f]{32}$/);
  const issued = Date.parse(issuedAt);
  assert.ok(issued >= before - 1000 && issued <= Date.now());
  assert.equal(Date.parse(expirationTime) - issued, 300_000);
  assert.equal(
    message,
    `${LOGIN_HOST} wants you to sign in with your Ethereum account:\n${getAddress(who.address)}\n\n` +
      `Sign in to Orvex network.\n\nURI: https://${LOGIN_HOST}\nVersion: 1\nChain ID: 263031\n` +
      `Nonce: ${nonce}\nIssued At: ${issuedAt}\nExpiration Time: ${expirationTime}`,
  );
});

test("challenge requests the service refuses", async () => {
  const who = newWallet();
  const cases = [
    ["no wallet header", { accessCode: running.accessCode, address: who.address }, {}, 400, "WALLET_UPDATE_REQUIRED"],
    ["upper-case address", { accessCode: running.accessCode, address: who.wallet.address }, undefined, 400, "INVALID_ADDRESS"],
    ["unregistered, no code", { address: who.address }, undefined, 403, "WALLET_UNREGISTERED"],
    ["unregistered, unknown code", { accessCode: "0".repeat(32), address: who.address }, undefined, 403, "INVALID_ACCESS_CODE"],
    ["unregistered, code not a string", { accessCode: 5, address: who.address }, undefined, 403, "INVALID_ACCESS_CODE"],
  ];
  for (const [name, body, headers, status, code] of cases) {
    const answer = await askChallenge(body, headers);
    assert.equal(answer.status, status, name);
    assert.equal(errorCode(answer), code, name);
  }
  const notJson = await call(running, "POST", "/v1/auth/challenge", { raw: "{", headers: { "x-orvex-wallet": "1" } });
  assert.equal(notJson.status, 400);
});

test("verification answers a session, registers the wallet and takes each challenge once", async () => {
  const who = newWallet();
  const challenge = (await askChallenge({ accessCode: running.accessCode, address: who.address })).json;
  const signature = await who.wallet.signMessage(challenge.message);
  const body = { challengeId: challenge.challengeId, message: challenge.message, signature };
  const session = await call(running, "POST", "/v1/auth/verify", { body });
  assert.equal(session.status, 200);
  assert.deepEqual(Object.keys(session.json).sort(), ["address", "expiresAt", "token"]);
  assert.match(session.json.token, /^[0-9A-Za-z_-]{43}$/);
  assert.equal(session.json.address, who.address);
  const lifetime = Date.parse(session.json.expiresAt) - Date.now();
  assert.ok(lifetime > 1_700_000 && lifetime <= 1_800_000, String(lifetime));

  const replay = await call(running, "POST", "/v1/auth/verify", { body });
  assert.equal(replay.status, 401);
  assert.equal(errorCode(replay), "STALE_NONCE");

  // Registered now: the next log-in needs no code, and the session works.
  const again = await logIn(running, who, { accessCode: null });
  const profile = await call(running, "GET", "/v1/orvex/profile", { token: again.token });
  assert.equal(profile.status, 200);
});

test("verification refuses another signer, another text and a lapsed challenge, and burns the challenge", async () => {
  const who = newWallet();
  const other = newWallet();
  const fresh = async () => (await askChallenge({ accessCode: running.accessCode, address: who.address })).json;
  const verify = (challenge, message, signature) =>
    call(running, "POST", "/v1/auth/verify", { body: { challengeId: challenge.challengeId, message, signature } });

  let challenge = await fresh();
  let answer = await verify(challenge, challenge.message, await other.wallet.signMessage(challenge.message));
  assert.equal(answer.status, 401);
  assert.equal(errorCode(answer), "INVALID_SIGNATURE");
  // A correct signature after a failed attempt is too late: the challenge is used up.
  answer = await verify(challenge, challenge.message, await who.wallet.signMessage(challenge.message));
  assert.equal(errorCode(answer), "STALE_NONCE");

  challenge = await fresh();
  const altered = challenge.message.replace("Sign in to Orvex network.", "Sign in to Pelmora demo network.");
  answer = await verify(challenge, altered, await who.wallet.signMessage(altered));
  assert.equal(answer.status, 401);
  assert.equal(errorCode(answer), "INVALID_SIGNATURE");

  challenge = await fresh();
  const signature = await who.wallet.signMessage(challenge.message);
  const issued = Date.parse(challenge.issuedAt);
  running.service.now = () => issued + 300_000;
  answer = await verify(challenge, challenge.message, signature);
  assert.equal(answer.status, 401);
  assert.equal(errorCode(answer), "STALE_NONCE");

  // Nothing of these attempts registered the wallet.
  running.service.now = () => Date.now();
  const state = await control(running, "GET", `/state?address=${who.address}`);
  assert.deepEqual(state.registered, []);
  assert.equal(state.sessions, 0);
});

test("sessions end by log-out and by time, and an unregistered wallet's session is refused", async () => {
  const who = newWallet();
  const session = await logIn(running, who);
  const profile = () => call(running, "GET", "/v1/orvex/profile", { token: session.token });
  assert.equal((await profile()).status, 200);

  await control(running, "POST", "/unregister", { address: who.address });
  let answer = await profile();
  assert.equal(answer.status, 403);
  assert.equal(errorCode(answer), "WALLET_UNREGISTERED");
  await control(running, "POST", "/register", { address: who.address });
  assert.equal((await profile()).status, 200);

  running.service.now = () => Date.parse(session.expiresAt);
  answer = await profile();
  assert.equal(answer.status, 401);
  running.service.now = () => Date.now();
  assert.equal((await profile()).status, 401, "an expired session stays ended");

  const second = await logIn(running, who);
  const logout = await call(running, "POST", "/v1/auth/logout", { token: second.token, body: {} });
  assert.equal(logout.status, 200);
  assert.equal((await call(running, "GET", "/v1/orvex/balance", { token: second.token })).status, 401);
  assert.equal((await call(running, "POST", "/v1/auth/logout", { token: second.token, body: {} })).status, 401);
  assert.equal((await call(running, "GET", "/v1/orvex/balance")).status, 401, "no token at all");
});
