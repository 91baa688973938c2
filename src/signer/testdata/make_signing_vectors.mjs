// Writes signing_vectors.json: log-in messages with their personal-message hashes and
// signatures, and product-token transfers with their typed-data digests and signatures, all
// computed by an independent implementation (the npm package ethers, 6.17.0), so that the
// signer's message text, digests and signatures are never checked only against its own output.
//
//   mkdir /tmp/v && cd /tmp/v && npm install --save-exact ethers@6.17.0
//   NODE_PATH=/tmp/v/node_modules node make_signing_vectors.mjs > signing_vectors.json
//
// Every value is derived from fixed seeds, so a rerun writes the same file.
import { createRequire } from "node:module";
const require = createRequire(import.meta.url + "/../");
const { keccak256, toUtf8Bytes, SigningKey, Wallet, computeAddress, getAddress, hashMessage,
        TypedDataEncoder, getBytes } = require("ethers");

const kChainId = 263031;
const seed = (text) => keccak256(toUtf8Bytes(text));
const keyOf = (n) => seed(`orvex signing key ${n}`);
const addressOf = (key) => computeAddress(new SigningKey(key).publicKey).toLowerCase();
const addressFrom = (text) => "0x" + seed(text).slice(26);
const max = (1n << 256n) - 1n;

// A version-4 RFC 4122 identifier made from a seed: lowercase, hyphenated.
function operationId(text) {
  const h = seed(text).slice(2, 34).split("");
  h[12] = "4";
  h[16] = "89ab"[parseInt(h[16], 16) & 3];
  const s = h.join("");
  return `${s.slice(0, 8)}-${s.slice(8, 12)}-${s.slice(12, 16)}-${s.slice(16, 20)}-${s.slice(20)}`;
}

// The EIP-4361 message as the service writes it, composed here without the signer's code.
function loginMessage(host, address, statement, nonce, issuedAt, expirationTime) {
  return [
    `${host} wants you to sign in with your Ethereum account:`,
    getAddress(address),
    "",
    statement,
    "",
    `URI: https://${host}`,
    "Version: 1",
    `Chain ID: ${kChainId}`,
    `Nonce: ${nonce}`,
    `Issued At: ${issuedAt}`,
    `Expiration Time: ${expirationTime}`,
  ].join("\n");
}

const login = [];
const logins = [
  ["api.orvex.quandrel.ru", "Sign in to Orvex network.", "2025-03-01T10:00:00Z", "2025-03-01T10:05:00Z"],
  ["api.orvex.quandrel.ru", "Sign in to Pelmora demo network.", "2025-03-01T10:00:00.123Z", "2025-03-01T10:04:59.999Z"],
  ["127.0.0.1", "Sign in to Orvex network.", "2025-03-01T13:00:00+03:00", "2025-03-01T13:02:30+03:00"],
  ["service.test", "Sign in to Pelmora demo network.", "2024-02-29T23:59:00z", "2024-03-01T00:03:00z"],
  ["api.orvex.quandrel.ru", "Sign in to Orvex network.", "2025-03-01 10:00:00Z", "2025-03-01 10:01:00Z"],
  ["api.orvex.quandrel.ru", "Sign in to Orvex network.", "2025-03-01T06:00:00-04:00", "2025-03-01T06:05:00-04:00"],
];
logins.forEach(([host, statement, issuedAt, expirationTime], n) => {
  const key = keyOf(n);
  const address = addressOf(key);
  const nonce = seed(`orvex login nonce ${n}`).slice(2, 34);
  const message = loginMessage(host, address, statement, nonce, issuedAt, expirationTime);
  login.push({
    key, address, host, statement, nonce, issuedAt, expirationTime, message,
    hash: hashMessage(message),
    signature: new Wallet(key).signMessageSync(message),
  });
});

// Personal-message hashes of texts whose byte lengths cross decimal digit counts.
const personal = ["", "a", "123456789", "0123456789", "x".repeat(99), "y".repeat(100),
                  "Вход в сеть", "line\nfeed"].map((text) => ({ text, hash: hashMessage(text) }));

const coinTypes = { Coin: [{ name: "salt", type: "bytes32" }, { name: "owner", type: "address" },
                           { name: "amount", type: "uint256" }] };
const transferTypes = { Transfer: [{ name: "inputs", type: "Coin[]" }, { name: "outputs", type: "Coin[]" }],
                        ...coinTypes };
const approvalTypes = { OrvexApproval: [{ name: "operationId", type: "bytes16" },
                                        { name: "expiresAt", type: "uint64" },
                                        { name: "stateDigest", type: "bytes32" }] };

// r, s and the bare recovery parity (0 or 1), as the product-token signatures carry it.
function signDigest(key, digest) {
  const signature = new SigningKey(key).sign(digest);
  return signature.r + signature.s.slice(2) + (signature.yParity ? "01" : "00");
}

// Each case: the amount to send and the input amounts; the change goes back to the sender.
const transfers = [
  { amount: 10000n, inputs: [10000n] },
  { amount: 12345n, inputs: [10000n, 5000n] },
  { amount: 1n, inputs: Array.from({ length: 32 }, (_, i) => BigInt(i + 1)) },
  { amount: max, inputs: [1n << 255n, (1n << 255n) - 1n] },
  { amount: (1n << 200n) + 7n, inputs: [max] },
  { amount: 999999n, inputs: [333333n, 333333n, 333333n] },
];
const approval = transfers.map(({ amount, inputs }, n) => {
  const key = keyOf(100 + n);
  const sender = addressOf(key);
  const recipient = addressFrom(`orvex recipient ${n}`);
  const token = addressFrom(`orvex token ${n}`);
  const id = operationId(`orvex operation ${n}`);
  const now = 1740823200 + n * 1000;
  const expiry = now + [180, 1, 60, 179, 90, 120][n];
  const sum = inputs.reduce((a, b) => a + b, 0n);
  const coin = (owner, value, label) => ({ salt: seed(`orvex salt ${n} ${label}`), owner, amount: value.toString() });
  const inputCoins = inputs.map((value, i) => coin(sender, value, `in ${i}`));
  const outputCoins = [coin(recipient, amount, "out 0")];
  if (sum > amount) outputCoins.push(coin(sender, sum - amount, "out 1"));
  const transferDomain = { name: "noto", version: "0.0.1", chainId: kChainId, verifyingContract: token };
  const approvalDomain = { name: "Orvex", version: "1", chainId: kChainId, verifyingContract: token };
  const transferDigest = TypedDataEncoder.hash(transferDomain, transferTypes,
                                               { inputs: inputCoins, outputs: outputCoins });
  const approvalDigest = TypedDataEncoder.hash(approvalDomain, approvalTypes, {
    operationId: "0x" + id.replaceAll("-", ""), expiresAt: expiry, stateDigest: transferDigest });
  if (getBytes(approvalDigest).length !== 32) throw new Error("digest length");
  return {
    key, now,
    context: { operationId: id, chainId: kChainId, amount: amount.toString(), expiry, token, sender, recipient },
    challenge: { operationId: id, chainId: kChainId, token, expiresAt: expiry, digest: transferDigest,
                 inputs: inputCoins, outputs: outputCoins },
    transferDigest, approvalDigest,
    transferSignature: signDigest(key, transferDigest),
    approvalSignature: signDigest(key, approvalDigest),
  };
});

console.log(JSON.stringify({ generator: "ethers 6.17.0", login, personal, approval }, null, 1));
