// The control interface: its key, the request log and its waiting read, reset.
import assert from "node:assert/strict";
import { request as httpRequest } from "node:http";
import { Agent as HttpsAgent, request as httpsRequest } from "node:https";
import { test } from "node:test";
import { call, control, logIn, newWallet, useService } from "./helpers.mjs";

let running;
useService((started) => (running = started));

function controlWithKey(key) {
  return new Promise((resolve, reject) => {
    const req = httpRequest(new URL("/reset", running.control), {
      method: "POST",
      headers: key === undefined ? {} : { "x-control-key": key },
      agent: false,
    });
    req.on("response", (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end("{}");
  });
}

test("the control interface needs the run's key", async () => {
  assert.equal(await controlWithKey(undefined), 403);
  assert.equal(await controlWithKey("0".repeat(32)), 403);
  assert.equal(await controlWithKey(running.controlKey.slice(1)), 403);
  assert.equal(await controlWithKey(running.controlKey), 200);
});

test("the request log keeps method, path, headers and body, and a waiting read ends when the request arrives", async () => {
  await control(running, "POST", "/reset", {});
  const waiting = control(running, "GET", "/requests?count=1&path=/v1/auth/challenge&timeoutMs=20000");
  const who = newWallet();
  const answer = await call(running, "POST", "/v1/auth/challenge", {
    body: { address: who.address },
    headers: { "x-orvex-wallet": "1" },
  });
  assert.equal(answer.status, 403);
  const { requests } = await waiting;
  assert.equal(requests.length, 1);
  const [logged] = requests;
  assert.equal(logged.method, "POST");
  assert.equal(logged.path, "/v1/auth/challenge");
  assert.equal(logged.headers["x-orvex-wallet"], "1");
  assert.equal(logged.headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(logged.body), { address: who.address });

  // A read that asks for more than arrived gives what there is when its time is up.
  const short = await control(running, "GET", "/requests?count=5&timeoutMs=0");
  assert.equal(short.requests.length, 1);
  await control(running, "POST", "/requests/clear", {});
  assert.equal((await control(running, "GET", "/requests")).requests.length, 0);
});

test("reset forgets wallets, coins and sessions", async () => {
  await control(running, "POST", "/reset", { accessCodes: [running.accessCode] });
  const who = newWallet();
  await control(running, "POST", "/fund", { address: who.address, amounts: ["10"] });
  const { token } = await logIn(running, who);
  await control(running, "POST", "/reset", {});
  const state = await control(running, "GET", `/state?address=${who.address}`);
  assert.deepEqual([state.registered, state.balance, state.sessions], [[], "0", 0]);
  assert.equal((await call(running, "GET", "/v1/orvex/balance", { token })).status, 401);
  await assert.rejects(control(running, "POST", "/fund", { address: who.address, amounts: ["-1"] }), /400/);
  await assert.rejects(control(running, "POST", "/schedule", { draftPols: 2 }), /400/);
});

test("a waiting read of the open connections ends when the last kept connection closes", async () => {
  const agent = new HttpsAgent({ keepAlive: true, ca: running.ca });
  const answer = await new Promise((resolve, reject) => {
    const req = httpsRequest(new URL("/v1/orvex/profile", running.baseUrl), { agent }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end();
  });
  assert.equal(answer, 401);
  // The agent keeps the connection: a short wait ends with it still open.
  assert.deepEqual(await control(running, "GET", "/connections?open=0&timeoutMs=200"), { open: 1 });
  const waiting = control(running, "GET", "/connections?open=0&timeoutMs=20000");
  agent.destroy();
  assert.deepEqual(await waiting, { open: 0 });
});
