// The demo's preparation of the service: no update on offer, and V for the first wallet that logs in.
import assert from "node:assert/strict";
import { test } from "node:test";
import { DEMO_COINS, formatV, fundFirstLogIn, prepareDemo } from "../demo.mjs";
import { call, control, logIn, newWallet, useService } from "./helpers.mjs";

const FEED = "/desktop-updates/orvex/latest.json";
let running;
useService((started) => (running = started));

test("amounts are shown in V as the wallet shows them, with a point", () => {
  const cases = [
    ["5000000", "500"],
    ["2500000", "250"],
    ["7500000", "750"],
    ["12345", "1.2345"],
    ["10000", "1"],
    ["5", "0.0005"],
    ["0", "0"],
    ["1234567890123456789012345", "123456789012345678901.2345"],
  ];
  for (const [units, shown] of cases) assert.equal(formatV(units), shown, units);
});

test("after the preparation the feed answers that there is no update", async () => {
  assert.equal((await call(running, "GET", FEED)).status, 404);
  await prepareDemo(running.control, running.controlKey);
  const answer = await call(running, "GET", FEED);
  assert.equal(answer.status, 204);
  assert.equal(answer.text, "");
});

test("the first wallet that asks to log in gets 500 V and 250 V", async () => {
  const first = newWallet();
  const funded = fundFirstLogIn(running.control, running.controlKey, { timeoutMs: 20_000 });
  const session = await logIn(running, first);
  const { address, text } = await funded;
  assert.equal(address, first.address);
  assert.equal(text, `gave ${first.address} 750 V (two coins: 500 V and 250 V)`);

  const state = await control(running, "GET", `/state?address=${first.address}`);
  assert.deepEqual(state.coins.map((coin) => coin.amount).sort(), [...DEMO_COINS].sort());
  const balance = await call(running, "GET", "/v1/orvex/balance", { token: session.token });
  assert.equal(balance.json.balance, "7500000");
});
