// What every part of the reference service answers with: the refusal a handler throws, the
// answers it returns ({status, json} or {status, raw}), and their writing to the socket.
import { randomBytes } from "node:crypto";

// Request bodies above this are refused unread; no wallet request comes near it.
export const MAX_REQUEST_BYTES = 1 << 20;

export class HttpError extends Error {
  constructor(status, code, message = code) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

export const fail = (status, code, message) => {
  throw new HttpError(status, code, message);
};

export const hex = (bytes) => "0x" + randomBytes(bytes).toString("hex");
export const iso = (millis) => new Date(millis).toISOString();

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_REQUEST_BYTES) {
        reject(new HttpError(413, "REQUEST_TOO_LARGE"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

export function parseJsonObject(buffer) {
  let value;
  try {
    value = JSON.parse(buffer.toString("utf8"));
  } catch {
    fail(400, "INVALID_REQUEST", "the body is not JSON");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    fail(400, "INVALID_REQUEST", "the body is not a JSON object");
  }
  return value;
}

export const jsonResult = (status, json) => ({ status, json });
export const errorResult = (status, code, message = code) => jsonResult(status, { error: { code, message } });

export function send(res, result) {
  if (res.writableEnded || res.destroyed) return;
  const headers = { ...(result.headers ?? {}) };
  let body;
  if (result.raw !== undefined) {
    body = Buffer.isBuffer(result.raw) ? result.raw : Buffer.from(String(result.raw));
  } else if (result.json !== undefined) {
    body = Buffer.from(JSON.stringify(result.json));
    headers["content-type"] ??= "application/json";
  } else {
    body = Buffer.alloc(0);
  }
  if (result.contentLength === false) {
    // Without a length Node frames the answer as chunks; send it in several.
    res.writeHead(result.status, headers);
    const step = 16384;
    for (let at = 0; at < body.length; at += step) res.write(body.subarray(at, at + step));
    res.end();
  } else {
    headers["content-length"] = String(body.length);
    res.writeHead(result.status, headers);
    res.end(body);
  }
}

// A request path against a pattern: exact, or a prefix when the pattern ends in "*".
export function pathMatches(pattern, path) {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}
