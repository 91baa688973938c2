// The product token: records, coins, drafts and proposals, submission checks, the operation
// schedule, cancellation and the dishonest proposals.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { test } from "node:test";
import { Wallet } from "ethers";
import { approvalDigest, transferDigest } from "../lib/orvex.mjs";
import { call, control, errorCode, logIn, newWallet, signDigest, submitBody, useService } from "./helpers.mjs";

let running;
useService((started) => (running = started));

// A logged-in sender with coins, and a recipient.
async function parties(amounts = ["50000"]) {
  const sender = newWallet();
  const recipient = newWallet();
  await control(running, "POST", "/fund", { address: sender.address, amounts });
  sender.token = (await logIn(running, sender)).token;
  return { sender, recipient };
}

const get = (who, path) => call(running, "GET", path, { token: who.token });
const post = (who, path, body = {}) => call(running, "POST", path, { token: who.token, body });

async function prepare(sender, recipient, amount, operationId = randomUUID()) {
  const answer = await post(sender, "/v1/orvex/prepare", { operationId, recipient: recipient.address, amount });
  return { answer, operationId };
}

// Polls the draft until it carries a proposal; gives the proposal and the number of polls.
async function proposal(sender, operationId) {
  for (let polls = 1; polls <= 10; polls += 1) {
    const answer = await get(sender, `/v1/orvex/drafts/${operationId}`);
    assert.equal(answer.status, 200, answer.text);
    if (answer.json.challenge) return { challenge: answer.json.challenge, polls };
    assert.deepEqual(answer.json, { challenge: null });
  }
  throw new Error("never ready");
}

const refresh = async (who) => ({
  profile: (await get(who, "/v1/orvex/profile")).json,
  balance: (await get(who, "/v1/orvex/balance")).json.balance,
  history: (await get(who, "/v1/orvex/history")).json.operations,
});

test("profile, balance and history answer their records; the balance sums the unspent coins", async () => {
  const { sender } = await parties(["50000", "7", "123"]);
  const { profile, balance, history } = await refresh(sender);
  assert.deepEqual(profile, {
    protocol: 1,
    chainId: 263031,
    token: "0xc22e670f1fb042b7652bef72c87446b45d2af714",
    symbol: "V",
    decimals: 4,
    address: sender.address,
  });
  assert.equal(balance, "50130");
  assert.deepEqual(history, []);
});

test("a transfer: not ready, then an honest proposal, a checked submission, and the coins move", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 2, challengeSeconds: 90, queuedRefreshes: 1, submittedRefreshes: 2 });
  const { sender, recipient } = await parties(["30000", "20000", "5"]);
  const { answer, operationId } = await prepare(sender, recipient, "40000");
  assert.equal(answer.status, 200);
  assert.deepEqual(answer.json, { operationId });

  const { challenge, polls } = await proposal(sender, operationId);
  assert.equal(polls, 3);
  const now = Math.floor(Date.now() / 1000);
  assert.equal(challenge.operationId, operationId);
  assert.equal(challenge.chainId, 263031);
  assert.equal(challenge.token, "0xc22e670f1fb042b7652bef72c87446b45d2af714");
  assert.ok(challenge.expiresAt > now && challenge.expiresAt <= now + 91);
  // Largest coins first: 30000 + 20000 pay 40000; 10000 comes back as change.
  assert.deepEqual(challenge.inputs.map((coin) => [coin.owner, coin.amount]), [[sender.address, "30000"], [sender.address, "20000"]]);
  assert.deepEqual(challenge.outputs.map((coin) => [coin.owner, coin.amount]), [[recipient.address, "40000"], [sender.address, "10000"]]);
  const salts = [...challenge.inputs, ...challenge.outputs].map((coin) => coin.salt);
  assert.equal(new Set(salts).size, 4);
  assert.equal(challenge.digest, transferDigest(challenge.inputs, challenge.outputs));
  // The same proposal until it is signed or lapses.
  assert.deepEqual((await proposal(sender, operationId)).challenge, challenge);

  const submitted = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, submitBody(sender.wallet, operationId, challenge));
  assert.equal(submitted.status, 200, submitted.text);

  // queued -> (1 refresh) submitted -> (2 more) confirmed; each refresh shows one moment.
  const seen = [];
  for (let i = 0; i < 4; i += 1) {
    const { balance, history } = await refresh(sender);
    const polled = (await get(sender, `/v1/orvex/operations/${operationId}`)).json;
    assert.deepEqual(polled, history[0]);
    seen.push([history[0].status, balance, history[0].transactionHash !== null]);
  }
  assert.deepEqual(seen, [
    ["submitted", "50005", false],
    ["submitted", "50005", false],
    ["confirmed", "10005", true],
    ["confirmed", "10005", true],
  ]);
  const [operation] = (await refresh(sender)).history;
  assert.equal(operation.direction, "outgoing");
  assert.equal(operation.from, sender.address);
  assert.equal(operation.recipient, recipient.address);
  assert.equal(operation.amount, "40000");
  assert.equal(operation.failureCode, null);
  assert.match(operation.transactionHash, /^0x[0-9a-f]{64}$/);
  assert.ok(Date.parse(operation.createdAt) <= Date.parse(operation.updatedAt));

  recipient.token = (await logIn(running, recipient)).token;
  const incoming = await refresh(recipient);
  assert.equal(incoming.balance, "40000");
  assert.deepEqual(incoming.history, [{ ...operation, direction: "incoming" }]);
  // The recipient can spend the coin it received.
  const back = await prepare(recipient, sender, "1");
  assert.equal(back.answer.status, 200);
  const returned = await proposal(recipient, back.operationId);
  assert.deepEqual(returned.challenge.inputs.map((coin) => coin.salt), [challenge.outputs[0].salt]);
});

test("the recipient sees an incoming transfer only once it is confirmed", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0, manual: true });
  const { sender, recipient } = await parties();
  recipient.token = (await logIn(running, recipient)).token;
  const { operationId } = await prepare(sender, recipient, "100");
  const { challenge } = await proposal(sender, operationId);
  await post(sender, `/v1/orvex/drafts/${operationId}/submit`, submitBody(sender.wallet, operationId, challenge));
  await refresh(sender);
  assert.equal((await refresh(sender)).history[0].status, "queued", "a manual schedule does not move by itself");
  assert.deepEqual((await refresh(recipient)).history, []);
  assert.equal(errorCode(await get(recipient, `/v1/orvex/operations/${operationId}`)), "NOT_FOUND");
  await control(running, "POST", "/advance", { operationId, status: "confirmed" });
  assert.equal((await refresh(recipient)).history[0].status, "confirmed");
  assert.equal((await get(recipient, `/v1/orvex/operations/${operationId}`)).status, 200);
});

test("a failed operation spends nothing and frees its coins", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0, queuedRefreshes: 0, submittedRefreshes: 0, outcome: "failed", failureCode: "CHAIN_REVERTED" });
  const { sender, recipient } = await parties(["500"]);
  const { operationId } = await prepare(sender, recipient, "400");
  const { challenge } = await proposal(sender, operationId);
  await post(sender, `/v1/orvex/drafts/${operationId}/submit`, submitBody(sender.wallet, operationId, challenge));
  const { balance, history } = await refresh(sender);
  assert.equal(balance, "500");
  assert.equal(history[0].status, "failed");
  assert.equal(history[0].failureCode, "CHAIN_REVERTED");
  assert.equal(history[0].transactionHash, null);
  const again = await prepare(sender, recipient, "400");
  assert.equal(again.answer.status, 200, again.answer.text);
});

test("submissions the service refuses: wrong key, another transfer, a bad approval, a lapsed proposal", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0 });
  const { sender, recipient } = await parties();
  const { operationId } = await prepare(sender, recipient, "1000");
  const { challenge } = await proposal(sender, operationId);
  const stranger = Wallet.createRandom();
  const honest = submitBody(sender.wallet, operationId, challenge);
  // The same coins paid to someone else: a different digest, so the signature names another key.
  const elsewhere = { ...challenge.outputs[0], owner: newWallet().address };
  const otherTransfer = transferDigest(challenge.inputs, [elsewhere, ...challenge.outputs.slice(1)]);
  const cases = [
    ["signed by another key", submitBody(stranger, operationId, challenge), "INVALID_SIGNATURE"],
    ["transfer to another recipient", { ...honest, signature: signDigest(sender.wallet, otherTransfer) }, "INVALID_SIGNATURE"],
    ["approval by another key", { ...honest, approval: submitBody(stranger, operationId, challenge).approval }, "INVALID_APPROVAL"],
    ["approval for another expiry", { ...honest, approval: signDigest(sender.wallet, approvalDigest(operationId, challenge.expiresAt + 1, challenge.digest)) }, "INVALID_APPROVAL"],
    ["approval for another operation", { ...honest, approval: signDigest(sender.wallet, approvalDigest(randomUUID(), challenge.expiresAt, challenge.digest)) }, "INVALID_APPROVAL"],
    ["the two signatures swapped", { signature: honest.approval, approval: honest.signature }, "INVALID_SIGNATURE"],
    ["no signatures", {}, "INVALID_SIGNATURE"],
  ];
  for (const [name, body, code] of cases) {
    const answer = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, body);
    assert.equal(answer.status, 400, name);
    assert.equal(errorCode(answer), code, name);
  }
  running.service.now = () => challenge.expiresAt * 1000;
  const late = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, honest);
  assert.equal(late.status, 400);
  assert.equal(errorCode(late), "DRAFT_EXPIRED");
  running.service.now = () => Date.now();
  // None of them made an operation.
  assert.deepEqual((await refresh(sender)).history, []);
  const accepted = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, honest);
  assert.equal(accepted.status, 200, accepted.text);
  const twice = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, honest);
  assert.equal(errorCode(twice), "OPERATION_PENDING");
});

test("preparations the service refuses", async () => {
  const { sender, recipient } = await parties(["100"]);
  await control(running, "POST", "/forbid", { address: "0x" + "ab".repeat(20) });
  const cases = [
    ["operation id not a lowercase UUID", { operationId: randomUUID().toUpperCase(), recipient: recipient.address, amount: "1" }, 400, "INVALID_REQUEST"],
    ["checksummed recipient", { operationId: randomUUID(), recipient: recipient.wallet.address, amount: "1" }, 400, "INVALID_ADDRESS"],
    ["zero recipient", { operationId: randomUUID(), recipient: "0x" + "0".repeat(40), amount: "1" }, 400, "INVALID_ADDRESS"],
    ["zero amount", { operationId: randomUUID(), recipient: recipient.address, amount: "0" }, 400, "INVALID_AMOUNT"],
    ["leading zero", { operationId: randomUUID(), recipient: recipient.address, amount: "01" }, 400, "INVALID_AMOUNT"],
    ["fraction", { operationId: randomUUID(), recipient: recipient.address, amount: "1.5" }, 400, "INVALID_AMOUNT"],
    ["amount as a number", { operationId: randomUUID(), recipient: recipient.address, amount: 1 }, 400, "INVALID_AMOUNT"],
    ["to itself", { operationId: randomUUID(), recipient: sender.address, amount: "1" }, 400, "SELF_TRANSFER"],
    ["forbidden recipient", { operationId: randomUUID(), recipient: "0x" + "ab".repeat(20), amount: "1" }, 403, "RECIPIENT_FORBIDDEN"],
    ["more than the balance", { operationId: randomUUID(), recipient: recipient.address, amount: "101" }, 400, "INSUFFICIENT_BALANCE"],
  ];
  for (const [name, body, status, code] of cases) {
    const answer = await post(sender, "/v1/orvex/prepare", body);
    assert.equal(answer.status, status, name);
    assert.equal(errorCode(answer), code, name);
  }
  const first = await prepare(sender, recipient, "10");
  assert.equal(first.answer.status, 200);
  const repeated = await prepare(sender, recipient, "10", first.operationId);
  assert.equal(repeated.answer.status, 200, "the same preparation sent again is the same draft");
  const reused = await prepare(sender, recipient, "11", first.operationId);
  assert.equal(errorCode(reused.answer), "ACCOUNT_CONFLICT");
  const second = await prepare(sender, recipient, "10");
  assert.equal(second.answer.status, 409);
  assert.equal(errorCode(second.answer), "TRANSFER_PENDING");
});

test("cancellation frees the coins; a cancelled draft answers DRAFT_CANCELLED; drafts are private", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0 });
  const { sender, recipient } = await parties(["100"]);
  const { operationId } = await prepare(sender, recipient, "60");
  const { challenge } = await proposal(sender, operationId);

  recipient.token = (await logIn(running, recipient)).token;
  assert.equal(errorCode(await get(recipient, `/v1/orvex/drafts/${operationId}`)), "NOT_FOUND");
  assert.equal(errorCode(await post(recipient, `/v1/orvex/drafts/${operationId}/cancel`)), "NOT_FOUND");
  assert.equal(errorCode(await get(sender, `/v1/orvex/drafts/${randomUUID()}`)), "NOT_FOUND");

  const cancelled = await post(sender, `/v1/orvex/drafts/${operationId}/cancel`);
  assert.equal(cancelled.status, 200);
  assert.deepEqual(cancelled.json, {});
  assert.equal((await post(sender, `/v1/orvex/drafts/${operationId}/cancel`)).status, 200, "cancelling again is harmless");
  assert.equal(errorCode(await get(sender, `/v1/orvex/drafts/${operationId}`)), "DRAFT_CANCELLED");
  const late = await post(sender, `/v1/orvex/drafts/${operationId}/submit`, submitBody(sender.wallet, operationId, challenge));
  assert.equal(errorCode(late), "DRAFT_CANCELLED");
  const next = await prepare(sender, recipient, "100");
  assert.equal(next.answer.status, 200, "all coins are free again");
});

test("a proposal that lapses unsigned frees the coins and is proposed afresh", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0, challengeSeconds: 60 });
  const { sender, recipient } = await parties(["100"]);
  const { operationId } = await prepare(sender, recipient, "60");
  const first = (await proposal(sender, operationId)).challenge;
  running.service.now = () => first.expiresAt * 1000;
  const fresh = (await proposal(sender, operationId)).challenge;
  assert.equal(fresh.expiresAt, first.expiresAt + 60);
  assert.notEqual(fresh.outputs[0].salt, first.outputs[0].salt);
  assert.deepEqual(fresh.inputs, first.inputs);
  assert.equal(fresh.digest, transferDigest(fresh.inputs, fresh.outputs));
});

test("every dishonest proposal breaks exactly the rule it is named for", async () => {
  await control(running, "POST", "/schedule", { draftPolls: 0 });
  const checks = {
    wrongRecipient: (c, s, r) => c.outputs[0].owner !== r && c.outputs[0].amount === "1000",
    wrongAmount: (c, s, r) => c.outputs[0].owner === r && c.outputs[0].amount !== "1000",
    changeToOther: (c, s, r) => c.outputs.length === 2 && c.outputs[1].owner !== s && c.outputs[1].owner !== r,
    thirdOutput: (c) => c.outputs.length === 3,
    foreignInputs: (c, s) => c.inputs.some((coin) => coin.owner !== s),
    badDigest: (c) => c.digest !== transferDigest(c.inputs, c.outputs),
    longExpiry: (c) => c.expiresAt > Math.floor(Date.now() / 1000) + 180,
  };
  for (const [kind, broken] of Object.entries(checks)) {
    await control(running, "POST", "/reset", { accessCodes: [running.accessCode], schedule: { draftPolls: 0 } });
    const { sender, recipient } = await parties(["5000"]);
    await control(running, "POST", "/dishonest", { kind });
    const { operationId } = await prepare(sender, recipient, "1000");
    const { challenge } = await proposal(sender, operationId);
    assert.ok(broken(challenge, sender.address, recipient.address), kind);
    // Everything else about it is as an honest proposal would be.
    const sum = (coins) => coins.reduce((total, coin) => total + BigInt(coin.amount), 0n);
    assert.equal(sum(challenge.inputs), sum(challenge.outputs), kind);
    if (kind !== "badDigest") assert.equal(challenge.digest, transferDigest(challenge.inputs, challenge.outputs), kind);
    if (kind !== "longExpiry") assert.ok(challenge.expiresAt <= Math.floor(Date.now() / 1000) + 180, kind);
    // Only the next draft is dishonest.
    await post(sender, `/v1/orvex/drafts/${operationId}/cancel`);
    const next = await prepare(sender, recipient, "1000");
    const honest = (await proposal(sender, next.operationId)).challenge;
    assert.deepEqual(honest.outputs.map((coin) => [coin.owner, coin.amount]), [[recipient.address, "1000"], [sender.address, "4000"]], kind);
  }
  const unknown = await fetchControl("/dishonest", { kind: "politeRequest" });
  assert.equal(unknown, 400);
});

async function fetchControl(path, body) {
  try {
    await control(running, "POST", path, body);
    return 200;
  } catch (error) {
    return Number(/: (\d+) /.exec(error.message)[1]);
  }
}
