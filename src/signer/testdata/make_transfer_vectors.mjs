// Writes transfer_vectors.json: native transactions and private forward requests signed by an
// independent implementation (the npm package ethers, 6.17.0), so the transfer signers are
// never checked only against their own output.
//
//   mkdir /tmp/v && cd /tmp/v && npm init -y && npm install --save-exact ethers@6.17.0
//   NODE_PATH=/tmp/v/node_modules node make_transfer_vectors.mjs > transfer_vectors.json
//
// Keys are keccak("orvex transfer key " + n). Every text in the file is exactly what the
// wallet's signer takes or must produce: addresses as "0x" and lowercase digits, decimals as
// decimal text, bytes as "0x" and lowercase digits.
import { createRequire } from "node:module";
const require = createRequire(import.meta.url + "/../");
const {
  Interface, Signature, SigningKey, Transaction, TypedDataEncoder, Wallet, encodeRlp, id,
  keccak256, recoverAddress, toBeArray, toUtf8Bytes, version,
} = require("ethers");

const check = (condition, what) => {
  if (!condition) throw new Error(`generator self-check failed: ${what}`);
};
const key = (n) => keccak256(toUtf8Bytes(`orvex transfer key ${n}`));
const lower = (address) => address.toLowerCase();
const address = (n) => lower(new Wallet(key(n)).address);
// Addresses of contracts and recipients: the last 20 bytes of keccak(label).
const named = (label) => "0x" + keccak256(toUtf8Bytes(label)).slice(26);
const rlpInt = (value) => (BigInt(value) === 0n ? "0x" : toBeArray(BigInt(value)));

const CHAIN = 263031n;
const U256_MAX = (1n << 256n) - 1n;
const U64_MAX = (1n << 64n) - 1n;

// ---- native transfers ----------------------------------------------------------------------

// Signs by hand with ethers' encoder and key, for values its transaction object will not take
// (a nonce above 2^53).
function signNativeByHand(privateKey, { nonce, to, value }) {
  const fields = [rlpInt(nonce), "0x", rlpInt(21000), to, rlpInt(value), "0x"];
  const hash = keccak256(encodeRlp([...fields, rlpInt(CHAIN), "0x", "0x"]));
  const sig = new SigningKey(privateKey).sign(hash);
  check(recoverAddress(hash, sig) === new Wallet(privateKey).address, "hand signature recovers");
  check(BigInt(sig.s) <= 0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0n, "low s");
  const v = CHAIN * 2n + 35n + BigInt(sig.yParity);
  return encodeRlp([...fields, rlpInt(v), rlpInt(sig.r), rlpInt(sig.s)]);
}

function nativeCase(n, recipient, amount, nonce) {
  const wallet = new Wallet(key(n));
  let raw;
  if (BigInt(nonce) <= BigInt(Number.MAX_SAFE_INTEGER)) {
    const tx = Transaction.from({
      type: 0, chainId: CHAIN, nonce: Number(nonce), gasPrice: 0n, gasLimit: 21000n,
      to: recipient, value: BigInt(amount), data: "0x",
    });
    tx.signature = wallet.signingKey.sign(tx.unsignedHash);
    raw = tx.serialized;
    check(raw === signNativeByHand(key(n), { nonce, to: recipient, value: amount }), "hand signing");
    check(Transaction.from(raw).from === wallet.address, "native signer recovers");
  } else {
    raw = signNativeByHand(key(n), { nonce, to: recipient, value: amount });
  }
  return {
    key: key(n), from: lower(wallet.address), recipient, amount: String(amount), nonce: String(nonce),
    raw_transaction: raw, transaction_hash: keccak256(raw),
  };
}

const native = [
  nativeCase(0, named("recipient a"), 1n, 0n),
  nativeCase(0, named("recipient b"), 10n ** 18n, 9n),
  nativeCase(1, named("recipient a"), 128n, 127n),
  nativeCase(1, named("recipient c"), 127n, 128n),
  nativeCase(2, named("recipient b"), U256_MAX, U64_MAX),
  nativeCase(3, address(0), 12345678901234567890n, 1n),
];

// The published example of replay-protected signing: key 0x46..46, chain 1.
const eip155Wallet = new Wallet("0x" + "46".repeat(32));
const eip155 = Transaction.from({
  type: 0, chainId: 1n, nonce: 9, gasPrice: 20000000000n, gasLimit: 21000n,
  to: "0x" + "35".repeat(20), value: 10n ** 18n, data: "0x",
});
eip155.signature = eip155Wallet.signingKey.sign(eip155.unsignedHash);
check(eip155.serialized === "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83", "published example");

// ---- private forward requests --------------------------------------------------------------

const EXECUTE = "execute((address,address,uint256,uint256,uint48,bytes,bytes))";
check(id(EXECUTE).slice(0, 10) === "0xdf905caf", "execute selector");
const erc20 = new Interface(["function transfer(address to, uint256 amount)"]);
const forwarder = new Interface([
  "function execute((address from, address to, uint256 value, uint256 gas, uint48 deadline, bytes data, bytes signature) request)",
]);
const types = {
  ForwardRequest: [
    { name: "from", type: "address" }, { name: "to", type: "address" },
    { name: "value", type: "uint256" }, { name: "gas", type: "uint256" },
    { name: "nonce", type: "uint256" }, { name: "deadline", type: "uint48" },
    { name: "data", type: "bytes" },
  ],
};

async function privateCase(n, now, profile, intent) {
  const wallet = new Wallet(key(n));
  const from = lower(wallet.address);
  const token = lower(profile.token);
  const domain = {
    name: `PelmoraPente:${profile.groupId}`, version: "1",
    chainId: BigInt(profile.chainId), verifyingContract: lower(profile.forwarder),
  };
  const data = erc20.encodeFunctionData("transfer", [lower(intent.recipient), BigInt(intent.amount)]);
  const message = {
    from, to: token, value: 0n, gas: BigInt(intent.gas), nonce: BigInt(intent.nonce),
    deadline: BigInt(intent.deadline), data,
  };
  const digest = TypedDataEncoder.hash(domain, types, message);
  const signature = wallet.signingKey.sign(digest).serialized;
  check(signature === await wallet.signTypedData(domain, types, message), "typed-data signing");
  check(Signature.from(signature).v === 27 || Signature.from(signature).v === 28, "v is 27 or 28");
  const calldata = forwarder.encodeFunctionData("execute", [[
    from, token, 0n, BigInt(intent.gas), BigInt(intent.deadline), data, signature,
  ]]);
  return {
    key: key(n), now: String(now), profile, intent,
    from, domain_name: domain.name, data, digest, signature, calldata,
  };
}

const group = (label) => keccak256(toUtf8Bytes(label));
const privateCases = [
  // The network's own settings, as the wallet core fills them.
  await privateCase(0, 1735689600n, {
    chainId: "263031", groupId: group("group one"), forwarder: named("forwarder one"),
    token: named("token one"), recipients: [named("recipient a")],
  }, { recipient: named("recipient a"), amount: "1000000", nonce: "0", deadline: "1735690200", gas: "500000" }),
  // Another chain, the extremes of nonce, gas and deadline, a longer list.
  await privateCase(1, (1n << 48n) - 1n - 3600n, {
    chainId: "1", groupId: group("group two"), forwarder: named("forwarder two"),
    token: named("token two"),
    recipients: [named("recipient a"), named("recipient b"), address(2)],
  }, { recipient: address(2), amount: "1", nonce: String(U256_MAX), deadline: String((1n << 48n) - 1n), gas: "21000" }),
  await privateCase(2, 1700000000n, {
    chainId: "137", groupId: group("group three"), forwarder: named("forwarder three"),
    token: named("token three"), recipients: [named("recipient c"), named("token three")],
  }, { recipient: named("recipient c"), amount: String(U256_MAX), nonce: "42", deadline: "1700000001", gas: "5000000" }),
  await privateCase(3, 1735689600n, {
    chainId: "263031", groupId: group("group four"), forwarder: named("forwarder four"),
    token: named("token four"), recipients: [named("recipient b")],
  }, { recipient: named("recipient b"), amount: "250000000000000000000", nonce: "18446744073709551616",
       deadline: "1735689601", gas: "500000" }),
];

const output = {
  generator: `ethers ${version}`,
  native,
  private: privateCases,
};
process.stdout.write(JSON.stringify(output, null, 1) + "\n");
