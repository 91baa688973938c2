// The reference service's transfer drafts: a prepared transfer holds its coins, the service
// proposes the coins and digest the wallet signs (honestly, unless a test queued a dishonest
// proposal), and a signed submission becomes an operation of the ledger.
import { fail, hex, jsonResult } from "./http.mjs";
import { FINAL } from "./ledger.mjs";
import {
  CHAIN_ID,
  MAX_CHALLENGE_SECONDS,
  TOKEN_ADDRESS,
  approvalDigest,
  digestSigner,
  isCanonicalUuid,
  isLowercaseAddress,
  parsePositiveAmount,
  transferDigest,
} from "./orvex.mjs";

const MAX_INPUTS = 32;

// What a dishonest proposal may get wrong, for the wallet to refuse.
export const DISHONEST_KINDS = new Set([
  "wrongRecipient",
  "wrongAmount",
  "changeToOther",
  "thirdOutput",
  "foreignInputs",
  "badDigest",
  "longExpiry",
]);

export class Drafts {
  // service: the clock (`now`), the ledger, and the schedule (draft polls, proposal seconds,
  // and the moves an operation takes, copied into it at submission).
  constructor(service) {
    this.service = service;
    this.reset();
  }

  reset() {
    this.drafts = new Map();
    // Recipients the service refuses to send to.
    this.forbidden = new Set();
    // Dishonest proposals queued by the tests, one per prepared draft from now on.
    this.dishonest = [];
  }

  get ledger() {
    return this.service.ledger;
  }

  busy(address) {
    for (const draft of this.drafts.values()) {
      if (draft.owner === address && this.draftHoldsCoins(draft)) return true;
    }
    for (const operation of this.ledger.operations.values()) {
      if (operation.from === address && !FINAL.has(operation.status)) return true;
    }
    return false;
  }

  // A draft keeps its coins until it is cancelled, submitted or its proposal lapses unsigned.
  draftHoldsCoins(draft) {
    if (draft.state === "preparing") return true;
    if (draft.state === "ready") {
      if (Math.floor(this.service.now() / 1000) < draft.challenge.expiresAt) return true;
      this.release(draft);
      draft.state = "lapsed";
    }
    return false;
  }

  release(draft) {
    for (const salt of draft.inputs) {
      const coin = this.ledger.coins.get(salt);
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
    const existing = this.drafts.get(operationId) ?? this.ledger.operations.get(operationId);
    if (existing) {
      const same = existing.owner === address && existing.recipient === recipient && existing.amount === amount && existing.state === "preparing";
      if (same) return jsonResult(200, { operationId });
      fail(409, "ACCOUNT_CONFLICT", "this operation id is taken");
    }
    if (this.busy(address)) fail(409, "TRANSFER_PENDING");
    if (this.ledger.balanceOf(address) < amount) fail(400, "INSUFFICIENT_BALANCE");
    // Largest coins first, so a transfer needs as few inputs as possible.
    const free = this.ledger
      .unspent(address)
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
      pollsLeft: this.service.schedule.draftPolls,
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

  poll(address, id) {
    const draft = this.ownDraft(address, id);
    if (draft.state === "cancelled") fail(409, "DRAFT_CANCELLED");
    if (draft.state === "submitted") fail(409, "OPERATION_PENDING");
    if (draft.pollsLeft > 0) {
      draft.pollsLeft -= 1;
      return jsonResult(200, { challenge: null });
    }
    const nowSeconds = Math.floor(this.service.now() / 1000);
    if (!draft.challenge || nowSeconds >= draft.challenge.expiresAt) {
      if (draft.state === "lapsed") {
        // The coins were freed when the proposal lapsed; take them again if still free.
        for (const salt of draft.inputs) {
          const coin = this.ledger.coins.get(salt);
          if (coin.spent || coin.lockedBy !== null) fail(409, "DRAFT_EXPIRED");
        }
        for (const salt of draft.inputs) this.ledger.coins.get(salt).lockedBy = draft.id;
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
      const coin = this.ledger.coins.get(salt);
      return { salt, owner: coin.owner, amount: coin.amount };
    });
    const sum = inputs.reduce((total, coin) => total + coin.amount, 0n);
    const change = sum - draft.amount;
    const stranger = () => hex(20);
    const outputs = [{ salt: hex(32), owner: draft.recipient, amount: draft.amount }];
    if (change > 0n) outputs.push({ salt: hex(32), owner: draft.owner, amount: change });
    let expiresAt = nowSeconds + Math.min(this.service.schedule.challengeSeconds, MAX_CHALLENGE_SECONDS);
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
        this.ledger.coins.set(foreign.salt, foreign);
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
    if (Math.floor(this.service.now() / 1000) >= challenge.expiresAt) fail(400, "DRAFT_EXPIRED");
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
    const now = this.service.now();
    this.ledger.open({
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
      schedule: { ...this.service.schedule },
    });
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
}
