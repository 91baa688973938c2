// Scripted faults: each kind, and which requests a fault applies to.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { request as httpsRequest } from "node:https";
import { beforeEach, test } from "node:test";
import { call, control, errorCode, logIn, newWallet, submitBody, useService } from "./helpers.mjs";

let running;
let who;
useService((started) => (running = started), { schedule: { draftPolls: 0, manual: true } });
beforeEach(async () => {
  who = newWallet();
  await control(running, "POST", "/fund", { address: who.address, amounts: ["50000"] });
  who.token = (await logIn(running, who)).token;
});

const fault = (path, spec, extra = {}) => control(running, "POST", "/faults", { path, fault: spec, ...extra });
const get = (path) => call(running, "GET", path, { token: who.token });

// A request that reports how its answer ended: complete, cut off, or not at all.
function rawGet(path) {
  const events = { status: null, headers: null, bytes: 0, ended: false, broken: false };
  const req = httpsRequest(new URL(path, running.baseUrl), {
    method: "GET",
    ca: running.ca,
    headers: { authorization: `Bearer ${who.token}` },
    agent: false,
  });
  const done = new Promise((resolve) => {
    req.on("response", (res) => {
      events.status = res.statusCode;
      events.headers = res.headers;
      res.on("data", (chunk) => (events.bytes += chunk.length));
      res.on("end", () => {
        events.ended = true;
        resolve(events);
      });
      res.on("error", () => {
        events.broken = true;
        resolve(events);
      });
    });
    req.on("error", () => {
      events.broken = true;
      resolve(events);
    });
  });
  req.end();
  return { req, events, done };
}

// Submits a transfer so that the wallet has an unsettled operation; gives its id.
async function unsettledTransfer() {
  const recipient = newWallet();
  const operationId = randomUUID();
  await call(running, "POST", "/v1/orvex/prepare", { token: who.token, body: { operationId, recipient: recipient.address, amount: "100" } });
  const { challenge } = (await get(`/v1/orvex/drafts/${operationId}`)).json;
  const submitted = await call(running, "POST", `/v1/orvex/drafts/${operationId}/submit`, { token: who.token, body: submitBody(who.wallet, operationId, challenge) });
  assert.equal(submitted.status, 200);
  return operationId;
}

test("answers that replace the service's: any status and body, 401, 403, 404", async () => {
  const cases = [
    [{ kind: "status", status: 503, body: { error: { code: "RATE_LIMITED" } } }, 503, "RATE_LIMITED"],
    [{ kind: "status", status: 418, body: "not json at all" }, 418, undefined],
    [{ kind: "unauthorized" }, 401, "UNAUTHORIZED"],
    [{ kind: "unregistered" }, 403, "WALLET_UNREGISTERED"],
    [{ kind: "notFound" }, 404, "NOT_FOUND"],
  ];
  for (const [spec, status, code] of cases) {
    await fault("/v1/orvex/balance", spec);
    const answer = await get("/v1/orvex/balance");
    assert.equal(answer.status, status, spec.kind);
    assert.equal(errorCode(answer), code, spec.kind);
    if (typeof spec.body === "string") assert.equal(answer.text, spec.body);
    // One request only: the next one is the service's own again.
    assert.deepEqual((await get("/v1/orvex/balance")).json, { balance: "50000" }, spec.kind);
  }
});

test("a fault applies to the next N requests of its path and method, and a trailing * matches a prefix", async () => {
  await fault("/v1/orvex/history", { kind: "unauthorized" }, { count: 2 });
  await fault("/v1/orvex/drafts/*", { kind: "notFound" }, { method: "POST" });
  assert.equal((await get("/v1/orvex/profile")).status, 200, "another path");
  assert.equal((await get("/v1/orvex/history")).status, 401);
  assert.equal((await get("/v1/orvex/history")).status, 401);
  assert.equal((await get("/v1/orvex/history")).status, 200, "only two");
  const id = randomUUID();
  const recipient = newWallet().address;
  const prepared = await call(running, "POST", "/v1/orvex/prepare", { token: who.token, body: { operationId: id, recipient, amount: "5" } });
  assert.equal(prepared.status, 200, "a POST outside the prefix");
  assert.equal((await get(`/v1/orvex/drafts/${id}`)).status, 200, "a GET under the prefix");
  const cancel = await call(running, "POST", `/v1/orvex/drafts/${id}/cancel`, { token: who.token, body: {} });
  assert.equal(errorCode(cancel), "NOT_FOUND");
  // The fault answered instead of the service: the draft was not cancelled.
  assert.deepEqual((await control(running, "GET", "/state")).drafts.map((draft) => draft.state), ["ready"]);
  const again = await call(running, "POST", `/v1/orvex/drafts/${id}/cancel`, { token: who.token, body: {} });
  assert.equal(again.status, 200);
  await assert.rejects(fault("/v1/orvex/balance", { kind: "gentle" }), /400/);
});

test("a hung request is never answered, and a delayed one is answered after a later request", async () => {
  await fault("/v1/orvex/balance", { kind: "hang" });
  const hung = rawGet("/v1/orvex/balance");
  const arrived = await control(running, "GET", "/requests?count=1&path=/v1/orvex/balance&timeoutMs=10000");
  assert.equal(arrived.requests.length, 1);
  // The service answers other requests meanwhile, and never this one.
  assert.equal((await get("/v1/orvex/profile")).status, 200);
  assert.equal(hung.events.status, null);
  hung.req.destroy();
  await hung.done;
  assert.equal(hung.events.status, null);

  await fault("/v1/orvex/history", { kind: "delay", ms: 300 });
  const order = [];
  const slow = get("/v1/orvex/history").then((answer) => order.push(["history", answer.status]));
  await control(running, "GET", "/requests?count=1&path=/v1/orvex/history&timeoutMs=10000&since=" + arrived.total);
  await get("/v1/orvex/profile").then((answer) => order.push(["profile", answer.status]));
  await slow;
  assert.deepEqual(order, [["profile", 200], ["history", 200]]);
});

test("a cut answer announces more than it sends; oversize answers come with or without a length", async () => {
  await fault("/v1/orvex/profile", { kind: "cut", bytes: 4096 });
  const cut = await rawGet("/v1/orvex/profile").done;
  assert.equal(cut.headers["content-length"], "4096");
  assert.ok(cut.broken && !cut.ended);
  assert.ok(cut.bytes < 4096);

  await fault("/v1/orvex/balance", { kind: "oversize", bytes: 1_048_577 });
  const announced = await rawGet("/v1/orvex/balance").done;
  assert.equal(announced.status, 200);
  assert.equal(announced.headers["content-length"], "1048577");
  assert.equal(announced.bytes, 1_048_577);

  await fault("/v1/orvex/balance", { kind: "oversize", bytes: 1_048_577, contentLength: false });
  const unannounced = await rawGet("/v1/orvex/balance").done;
  assert.equal(unannounced.headers["content-length"], undefined);
  assert.equal(unannounced.headers["transfer-encoding"], "chunked");
  assert.equal(unannounced.bytes, 1_048_577);
});

test("an operation answered with another id, and a history that contradicts a pending transfer", async () => {
  const operationId = await unsettledTransfer();
  await fault(`/v1/orvex/operations/${operationId}`, { kind: "otherId" });
  const other = await get(`/v1/orvex/operations/${operationId}`);
  assert.equal(other.status, 200);
  assert.notEqual(other.json.operationId, operationId);
  assert.match(other.json.operationId, /^[0-9a-f-]{36}$/);
  const honest = await get(`/v1/orvex/operations/${operationId}`);
  assert.equal(honest.json.operationId, operationId);

  await fault("/v1/orvex/history", { kind: "contradict" });
  const amount = (await get("/v1/orvex/history")).json.operations[0];
  assert.equal(amount.operationId, operationId);
  assert.equal(amount.amount, "101");
  await fault("/v1/orvex/history", { kind: "contradict", field: "recipient" });
  const recipient = (await get("/v1/orvex/history")).json.operations[0];
  assert.equal(recipient.amount, "100");
  assert.notEqual(recipient.recipient, honest.json.recipient);
  // A settled operation is left as it is.
  await control(running, "POST", "/advance", { operationId, status: "confirmed" });
  await fault("/v1/orvex/history", { kind: "contradict" });
  assert.equal((await get("/v1/orvex/history")).json.operations[0].amount, "100");
});
