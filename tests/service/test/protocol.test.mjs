// The service must verify exactly what the wallet signs. The wallet's signer is tested against
// the vectors in src/signer/testdata (made with ethers, the wallet's own code not involved); the
// service's message, digests and signer recovery must agree with the same vectors.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import {
  approvalDigest,
  digestSigner,
  loginMessage,
  loginSigner,
  transferDigest,
} from "../lib/orvex.mjs";

const vectors = JSON.parse(
  readFileSync(new URL("../../../src/signer/testdata/signing_vectors.json", import.meta.url), "utf8"),
);

test("the log-in message and its signer match every log-in vector", () => {
  assert.ok(vectors.login.length > 0);
  for (const vector of vectors.login) {
    const message = loginMessage({
      host: vector.host,
      address: vector.address,
      nonce: vector.nonce,
      issuedAt: vector.issuedAt,
      expirationTime: vector.expirationTime,
      statement: vector.statement,
    });
    assert.equal(message, vector.message);
    assert.equal(loginSigner(message, vector.signature), vector.address);
    // Signed for another text, the same signature names someone else.
    assert.notEqual(loginSigner(message + " ", vector.signature), vector.address);
  }
});

test("the transfer and approval digests and their signer match every approval vector", () => {
  assert.ok(vectors.approval.length > 0);
  for (const vector of vectors.approval) {
    const { challenge, context } = vector;
    const transfer = transferDigest(challenge.inputs, challenge.outputs, challenge.token);
    assert.equal(transfer, vector.transferDigest);
    const approval = approvalDigest(context.operationId, challenge.expiresAt, transfer, challenge.token);
    assert.equal(approval, vector.approvalDigest);
    assert.equal(digestSigner(transfer, vector.transferSignature), context.sender);
    assert.equal(digestSigner(approval, vector.approvalSignature), context.sender);
  }
});

test("signatures in the wrong form are refused, not misread", () => {
  const [vector] = vectors.approval;
  const good = vector.transferSignature;
  const cases = [
    ["short", good.slice(0, -2)],
    ["upper-case hex", good.toUpperCase().replace("0X", "0x")],
    ["recovery byte 27 on a digest signature", good.slice(0, -2) + "1b"],
    ["not hex", good.slice(0, -1) + "g"],
    ["not a string", 42],
  ];
  for (const [name, signature] of cases) {
    assert.equal(digestSigner(vector.transferDigest, signature), null, name);
  }
  const [login] = vectors.login;
  // A log-in signature must end in 27 or 28, as personal-message signatures do.
  assert.equal(loginSigner(login.message, login.signature.slice(0, -2) + "00"), null);
});
