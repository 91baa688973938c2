// server.mjs as the C++ launcher and scripts use it: the ready line, and stopping with its parent.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { test } from "node:test";

const SERVER = new URL("../server.mjs", import.meta.url).pathname;

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end));
    });
    stream.on("end", () => reject(new Error(`no line: ${text}`)));
  });
}

test("prints its ready line, serves HTTPS with the run's authority, and stops when its input closes", async () => {
  const dir = mkdtempSync(join(tmpdir(), "orvex-service-process-"));
  try {
    const child = spawn(process.execPath, [SERVER, "--port", "0", "--state-dir", join(dir, "state"), "--login-host", "wallet.test", "--access-code", "ab".repeat(16)], { stdio: ["pipe", "pipe", "inherit"] });
    const ready = JSON.parse(await firstLine(child.stdout));
    assert.equal(ready.ready, true);
    assert.match(ready.baseUrl, /^https:\/\/127\.0\.0\.1:\d+$/);
    assert.match(ready.control, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(ready.caFile, join(dir, "state", "ca.pem"));
    assert.equal(ready.loginHost, "wallet.test");
    assert.equal(ready.accessCode, "ab".repeat(16));
    assert.equal(statSync(join(dir, "state")).mode & 0o777, 0o700);
    assert.equal(statSync(join(dir, "state", "server.key")).mode & 0o777, 0o600);

    const status = await new Promise((resolve, reject) => {
      const req = httpsRequest(new URL("/v1/orvex/profile", ready.baseUrl), { ca: readFileSync(ready.caFile), agent: false });
      req.on("response", (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on("error", reject);
      req.end();
    });
    assert.equal(status, 401);

    const exited = once(child, "exit");
    child.stdin.end();
    const [code] = await exited;
    assert.equal(code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("refuses arguments it does not know", async () => {
  const child = spawn(process.execPath, [SERVER, "--port", "99999", "--state-dir", "/nonexistent"], { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const [code] = await once(child, "exit");
  assert.equal(code, 2);
  assert.match(stderr, /not a port/);
});
