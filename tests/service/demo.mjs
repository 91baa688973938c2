#!/usr/bin/env node
// What `scripts/demo` asks of the reference service, through its control interface, so that a
// person trying the wallet sees what a member of a real organisation would:
//
//   node tests/service/demo.mjs prepare <control address> <control key>
//     The update feed answers "no update" (204), as the network's feed does between releases;
//     without it the feed is missing (404) and the update panel reports a failed check.
//   node tests/service/demo.mjs fund <control address> <control key>
//     Waits for the first wallet that asks to log in and gives it two coins of V (500 V and
//     250 V), so that it has something to send and a transfer that needs change.
import { pathToFileURL } from "node:url";

// Base units: V has 4 decimals, so these are 500 V and 250 V.
export const DEMO_COINS = ["5000000", "2500000"];
const DECIMALS = 4n;

// A base-unit amount as the wallet shows it, with a point: "5000000" → "500", "12345" → "1.2345".
export function formatV(baseUnits) {
  const value = BigInt(baseUnits);
  const scale = 10n ** DECIMALS;
  const fraction = (value % scale).toString().padStart(Number(DECIMALS), "0").replace(/0+$/, "");
  return `${value / scale}${fraction ? `.${fraction}` : ""}`;
}

async function controlCall(control, key, method, path, body) {
  const answer = await fetch(new URL(path, control), {
    method,
    headers: { "x-control-key": key, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await answer.json();
  if (answer.status !== 200) throw new Error(`control ${path}: ${answer.status} ${JSON.stringify(json)}`);
  return json;
}

export async function prepareDemo(control, key) {
  await controlCall(control, key, "POST", "/feed", { status: 204 });
}

// Resolves once the first wallet that asked for a log-in challenge has its coins: { address, text }.
export async function fundFirstLogIn(control, key, { timeoutMs = 86_400_000 } = {}) {
  const query = `/requests?path=/v1/auth/challenge&count=1&timeoutMs=${timeoutMs}`;
  const { requests } = await controlCall(control, key, "GET", query);
  if (requests.length === 0) throw new Error("no wallet asked to log in");
  const address = JSON.parse(requests[0].body).address.toLowerCase();
  await controlCall(control, key, "POST", "/fund", { address, amounts: DEMO_COINS });
  const total = DEMO_COINS.reduce((sum, amount) => sum + BigInt(amount), 0n);
  const coins = DEMO_COINS.map((amount) => `${formatV(amount)} V`).join(" and ");
  return { address, text: `gave ${address} ${formatV(total)} V (two coins: ${coins})` };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const [step, control, key] = process.argv.slice(2);
  if (!control || !key || !["prepare", "fund"].includes(step)) {
    process.stderr.write("usage: demo.mjs prepare|fund <control address> <control key>\n");
    process.exit(2);
  }
  if (step === "prepare") {
    await prepareDemo(control, key);
  } else {
    const { text } = await fundFirstLogIn(control, key);
    console.log(`demo: ${text}`);
  }
}
