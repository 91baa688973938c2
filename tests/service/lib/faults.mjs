// Faults the tests script into the reference service's answers: for the next requests to a
// path, an answer in place of the service's (a status, no answer at all, a cut or oversized
// body), a delay before it, or the service's own answer changed afterwards.
import { randomUUID } from "node:crypto";
import { MAX_REQUEST_BYTES, errorResult, hex, pathMatches, send } from "./http.mjs";
import { FINAL } from "./ledger.mjs";

export const FAULT_KINDS = new Set([
  "status",
  "unauthorized",
  "unregistered",
  "notFound",
  "hang",
  "delay",
  "cut",
  "oversize",
  "otherId",
  "contradict",
]);

export class Faults {
  constructor() {
    // The answers held open by "hang"; a reset drops them.
    this.hanging = new Set();
    this.reset();
  }

  reset() {
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
    this.entries = [];
  }

  // `fault` for the next `count` requests to `path` ("…*" for a prefix), of `method` when given.
  add({ path, method, count, fault }) {
    this.entries.push({ path, method, remaining: count ?? 1, fault });
  }

  // The fault scripted for this request, if any; each request uses up one of its count.
  take(method, path) {
    const index = this.entries.findIndex(
      (entry) => pathMatches(entry.path, path) && (!entry.method || entry.method === method),
    );
    if (index < 0) return null;
    const entry = this.entries[index];
    entry.remaining -= 1;
    if (entry.remaining <= 0) this.entries.splice(index, 1);
    return entry.fault;
  }

  // Answers the request itself for the faults that replace the service; returns false for the
  // faults that let it answer first and then change the answer (`transform`), or that only delay it.
  async apply(fault, req, res) {
    switch (fault.kind) {
      case "status": {
        const body = fault.body;
        const result =
          typeof body === "string" ? { status: fault.status, raw: body } : { status: fault.status, json: body ?? {} };
        send(res, { ...result, headers: fault.headers });
        return true;
      }
      case "unauthorized":
        send(res, errorResult(401, "UNAUTHORIZED"));
        return true;
      case "unregistered":
        send(res, errorResult(403, "WALLET_UNREGISTERED"));
        return true;
      case "notFound":
        send(res, errorResult(404, "NOT_FOUND"));
        return true;
      case "hang":
        // No answer at all: the client's own time-out (or its hanging up) ends the exchange.
        this.hanging.add(res);
        res.on("close", () => this.hanging.delete(res));
        return true;
      case "delay":
        await new Promise((resolve) => setTimeout(resolve, fault.ms ?? 0));
        return false;
      case "cut": {
        // Announce a whole answer, send part of it, then drop the connection.
        const length = fault.bytes ?? 1024;
        res.writeHead(fault.status ?? 200, { "content-type": "application/json", "content-length": String(length) });
        res.write(Buffer.alloc(Math.floor(length / 2), 0x20), () => res.destroy());
        return true;
      }
      case "oversize": {
        const bytes = fault.bytes ?? MAX_REQUEST_BYTES + 1;
        send(res, { status: fault.status ?? 200, raw: Buffer.alloc(bytes, 0x20), contentLength: fault.contentLength !== false });
        return true;
      }
      default:
        return false;
    }
  }

  transform(fault, result) {
    if (!result.json || result.status < 200 || result.status > 299) return result;
    const json = structuredClone(result.json);
    if (fault.kind === "otherId") {
      if (typeof json.operationId === "string") json.operationId = randomUUID();
    } else if (fault.kind === "contradict") {
      // A history that disagrees with what the wallet holds pending: the unsettled outgoing
      // operations now report another amount (or, with field "recipient", another recipient).
      for (const operation of json.operations ?? []) {
        if (operation.direction !== "outgoing" || FINAL.has(operation.status)) continue;
        if (fault.operationId && operation.operationId !== fault.operationId) continue;
        if (fault.field === "recipient") operation.recipient = hex(20);
        else operation.amount = (BigInt(operation.amount) + 1n).toString();
      }
    }
    return { ...result, json };
  }
}
