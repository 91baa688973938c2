// What the service and the wallet agree on: the chain, the product token, the log-in message and
// the two typed-data signatures of a transfer. Every hash and signature check here is ethers',
// so the service judges the wallet's signatures with an implementation that is not the wallet's.
import { TypedDataEncoder, getAddress, verifyMessage, recoverAddress, Signature } from "ethers";

export const CHAIN_ID = 263031;
export const TOKEN_ADDRESS = "0xc22e670f1fb042b7652bef72c87446b45d2af714";
export const SYMBOL = "V";
export const DECIMALS = 4;
export const PROTOCOL = 1;
export const LOGIN_STATEMENT = "Sign in to Orvex network.";

// A transfer proposal may be signed for at most this long; the wallet refuses a longer window.
export const MAX_CHALLENGE_SECONDS = 180;

export const TRANSFER_TYPES = {
  Transfer: [
    { name: "inputs", type: "Coin[]" },
    { name: "outputs", type: "Coin[]" },
  ],
  Coin: [
    { name: "salt", type: "bytes32" },
    { name: "owner", type: "address" },
    { name: "amount", type: "uint256" },
  ],
};

export const APPROVAL_TYPES = {
  OrvexApproval: [
    { name: "operationId", type: "bytes16" },
    { name: "expiresAt", type: "uint64" },
    { name: "stateDigest", type: "bytes32" },
  ],
};

export function transferDomain(token = TOKEN_ADDRESS) {
  return { name: "noto", version: "0.0.1", chainId: CHAIN_ID, verifyingContract: token };
}

export function approvalDomain(token = TOKEN_ADDRESS) {
  return { name: "Orvex", version: "1", chainId: CHAIN_ID, verifyingContract: token };
}

const ADDRESS_RE = /^0x[0-9a-f]{40}$/;
const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const DECIMAL_RE = /^(0|[1-9][0-9]*)$/;
const SIGNATURE_RE = /^0x[0-9a-f]{130}$/;
const MAX_U256 = (1n << 256n) - 1n;

export const isLowercaseAddress = (text) => typeof text === "string" && ADDRESS_RE.test(text);
export const isCanonicalUuid = (text) => typeof text === "string" && UUID_RE.test(text);
export const isSignatureText = (text) => typeof text === "string" && SIGNATURE_RE.test(text);

// A positive amount in base units as canonical decimal text, or null.
export function parsePositiveAmount(text) {
  if (typeof text !== "string" || !DECIMAL_RE.test(text)) return null;
  const value = BigInt(text);
  return value > 0n && value <= MAX_U256 ? value : null;
}

// The log-in message the wallet rebuilds and signs; `host` is the host the wallet is built to
// name, which in tests differs from the loopback address the service listens on.
export function loginMessage({ host, address, nonce, issuedAt, expirationTime, statement = LOGIN_STATEMENT }) {
  return [
    `${host} wants you to sign in with your Ethereum account:`,
    getAddress(address),
    "",
    statement,
    "",
    `URI: https://${host}`,
    "Version: 1",
    `Chain ID: ${CHAIN_ID}`,
    `Nonce: ${nonce}`,
    `Issued At: ${issuedAt}`,
    `Expiration Time: ${expirationTime}`,
  ].join("\n");
}

// The lowercase address that signed `message` as a personal message, or null when the signature
// is malformed. The log-in signature ends in 27 or 28.
export function loginSigner(message, signature) {
  if (!isSignatureText(signature)) return null;
  const v = parseInt(signature.slice(130), 16);
  if (v !== 27 && v !== 28) return null;
  try {
    return verifyMessage(message, signature).toLowerCase();
  } catch {
    return null;
  }
}

// The lowercase address that signed the 32-byte `digest` itself (no message prefix), or null.
// The transfer and approval signatures end in the recovery parity, 0 or 1.
export function digestSigner(digest, signature) {
  if (!isSignatureText(signature)) return null;
  const v = parseInt(signature.slice(130), 16);
  if (v !== 0 && v !== 1) return null;
  try {
    return recoverAddress(digest, Signature.from(signature)).toLowerCase();
  } catch {
    return null;
  }
}

const coinValue = (coin) => ({ salt: coin.salt, owner: coin.owner, amount: BigInt(coin.amount) });

// The EIP-712 digest of the transfer that spends `inputs` and creates `outputs`.
export function transferDigest(inputs, outputs, token = TOKEN_ADDRESS) {
  return TypedDataEncoder.hash(transferDomain(token), TRANSFER_TYPES, {
    inputs: inputs.map(coinValue),
    outputs: outputs.map(coinValue),
  });
}

// The EIP-712 digest of the approval that binds an operation and its expiry to a transfer.
export function approvalDigest(operationId, expiresAt, stateDigest, token = TOKEN_ADDRESS) {
  return TypedDataEncoder.hash(approvalDomain(token), APPROVAL_TYPES, {
    operationId: "0x" + operationId.replaceAll("-", ""),
    expiresAt: BigInt(expiresAt),
    stateDigest,
  });
}
