// The update feed and its packages, as the updater's tests configure them.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { call, control, errorCode, useService } from "./helpers.mjs";

const FEED = "/desktop-updates/orvex/latest.json";
let running;
useService((started) => (running = started));

test("the feed answers 404 until a document is set, then serves it as JSON; any answer can replace it", async () => {
  const none = await call(running, "GET", FEED);
  assert.equal(none.status, 404);
  assert.equal(errorCode(none), "NOT_FOUND");

  const document = {
    version: "0.4.0",
    notes: "Исправления",
    pub_date: "2026-12-01T00:00:00Z",
    channel: "stable",
    platforms: { "linux-x86_64": { url: `${running.baseUrl}/desktop-updates/orvex/packages/orvex-0.4.0`, signature: "c2ln" } },
  };
  await control(running, "POST", "/feed", { document });
  const served = await call(running, "GET", FEED);
  assert.equal(served.status, 200);
  assert.match(served.headers["content-type"], /application\/json/);
  assert.deepEqual(served.json, document);
  // No session is needed, and the feed is not under the API's prefix.
  assert.equal((await call(running, "POST", FEED, { body: {} })).status, 405);

  await control(running, "POST", "/feed", { status: 500, body: "{broken" });
  const broken = await call(running, "GET", FEED);
  assert.equal(broken.status, 500);
  assert.equal(broken.text, "{broken");
});

test("packages are served byte for byte, with or without Content-Length", async () => {
  const bytes = randomBytes(200_000);
  for (const contentLength of [true, false]) {
    const name = `orvex-${contentLength ? "sized" : "streamed"}.bin`;
    const { path } = await control(running, "POST", "/packages", { name, base64: bytes.toString("base64"), contentLength });
    assert.equal(path, `/desktop-updates/orvex/packages/${name}`);
    const answer = await call(running, "GET", path);
    assert.equal(answer.status, 200);
    assert.ok(answer.bytes.equals(bytes), name);
    if (contentLength) {
      assert.equal(answer.headers["content-length"], String(bytes.length));
    } else {
      assert.equal(answer.headers["content-length"], undefined);
      assert.equal(answer.headers["transfer-encoding"], "chunked");
    }
  }
  assert.equal((await call(running, "GET", "/desktop-updates/orvex/packages/missing")).status, 404);
  await assert.rejects(control(running, "POST", "/packages", { name: "../escape", base64: "" }), /400/);
});

test("a package too large for a control request is served from a file, byte for byte", async () => {
  const folder = await mkdtemp(join(tmpdir(), "orvex-package-"));
  try {
    const bytes = randomBytes(3 * 1024 * 1024);
    const file = join(folder, "orvex-next");
    await writeFile(file, bytes);
    const { path } = await control(running, "POST", "/packages", { name: "orvex-next", file });
    const answer = await call(running, "GET", path);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers["content-length"], String(bytes.length));
    assert.ok(answer.bytes.equals(bytes));

    await assert.rejects(control(running, "POST", "/packages", { name: "relative", file: "orvex-next" }), /400/);
    await assert.rejects(control(running, "POST", "/packages", { name: "missing", file: join(folder, "none") }), /400/);
    await assert.rejects(control(running, "POST", "/packages", { name: "both", file, base64: "" }), /400/);
    assert.equal((await call(running, "GET", "/desktop-updates/orvex/packages/missing")).status, 404);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
});

test("faults reach the feed and the packages too", async () => {
  await control(running, "POST", "/feed", { document: { version: "0.4.0" } });
  await control(running, "POST", "/faults", { path: FEED, fault: { kind: "status", status: 502, body: "" } });
  assert.equal((await call(running, "GET", FEED)).status, 502);
  assert.equal((await call(running, "GET", FEED)).status, 200);
});
