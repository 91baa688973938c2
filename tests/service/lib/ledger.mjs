// The reference service's ledger: the product token's coins, the operations that spend them,
// and how the operations move on (the sender's refreshes are their clock).
import { fail, hex, iso, jsonResult } from "./http.mjs";
import { isLowercaseAddress, parsePositiveAmount } from "./orvex.mjs";

const MAX_HISTORY = 100;
export const FINAL = new Set(["confirmed", "failed"]);

export class Ledger {
  // service: the clock (`now`) and the schedule whose failure code a failed operation takes
  // when none is given.
  constructor(service) {
    this.service = service;
    this.reset();
  }

  reset() {
    this.coins = new Map(); // salt -> {salt, owner, amount (bigint), spent, lockedBy}
    this.operations = new Map();
    this.operationOrder = []; // newest first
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

  // A submitted transfer, newest first in the history.
  open(operation) {
    this.operations.set(operation.operationId, operation);
    this.operationOrder.unshift(operation.operationId);
  }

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
    operation.updatedAt = Math.max(this.service.now(), operation.createdAt);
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
      operation.failureCode = failureCode ?? this.service.schedule.failureCode;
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
}
