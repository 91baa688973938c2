// Writes vectors.txt: Keccak-256 hashes, addresses and signatures computed by an independent
// implementation (the npm package ethers, 6.17.0), so the signer is never checked only
// against its own output.
//
//   mkdir /tmp/v && cd /tmp/v && npm install ethers@6.17.0
//   NODE_PATH=/tmp/v/node_modules node make_vectors.mjs > vectors.txt
//
// Line kinds (fields separated by one space, hexadecimal without prefix):
//   keccak <length> <hash>          input: <length> bytes, byte i = (i * 7 + 3) mod 256
//   sign <key> <digest> <address> <r> <s> <parity>
//                                   key = keccak("orvex test key " + n),
//                                   digest = keccak("orvex test digest " + n),
//                                   address in its checksummed form with "0x"
//   u256 <a> <b> <a decimal> <a + b decimal or "overflow"> <a - b decimal or "underflow"> <cmp>
//                                   a, b as 32 bytes big-endian; cmp is -1, 0 or 1
import { createRequire } from "node:module";
const require = createRequire(import.meta.url + "/../");
const { keccak256, toUtf8Bytes, SigningKey, computeAddress } = require("ethers");

const strip = (hex) => hex.slice(2);
const out = [];
for (const length of [0, 1, 135, 136, 137, 272, 1000, 100000]) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = (i * 7 + 3) % 256;
  out.push(`keccak ${length} ${strip(keccak256(bytes))}`);
}
for (let n = 0; n < 24; ++n) {
  const key = keccak256(toUtf8Bytes(`orvex test key ${n}`));
  const digest = keccak256(toUtf8Bytes(`orvex test digest ${n}`));
  const signing = new SigningKey(key);
  const signature = signing.sign(digest);
  out.push(["sign", strip(key), strip(digest), computeAddress(signing.publicKey),
            strip(signature.r), strip(signature.s), signature.yParity].join(" "));
}
const max = (1n << 256n) - 1n;
const edges = [0n, 1n, 2n, (1n << 64n) - 1n, 1n << 64n, (1n << 128n) - 1n, 1n << 128n,
               1n << 192n, 1n << 255n, max - 1n, max];
const drawn = [];
for (let n = 0; n < 8; ++n) drawn.push(BigInt(keccak256(toUtf8Bytes(`orvex test value ${n}`))));
const pairs = [];
for (const a of edges) for (const b of [0n, 1n, (1n << 64n) - 1n, 1n << 128n, max]) pairs.push([a, b]);
for (let n = 0; n < drawn.length; ++n) {
  pairs.push([drawn[n], drawn[(n + 1) % drawn.length]]);
  pairs.push([drawn[n], drawn[n] >> 3n]);
  pairs.push([drawn[n] >> 128n, drawn[n]]);
  pairs.push([drawn[n], drawn[n]]);
}
const hex32 = (v) => v.toString(16).padStart(64, "0");
for (const [a, b] of pairs) {
  const sum = a + b > max ? "overflow" : (a + b).toString();
  const difference = a < b ? "underflow" : (a - b).toString();
  const cmp = a < b ? -1 : a > b ? 1 : 0;
  out.push(["u256", hex32(a), hex32(b), a.toString(), sum, difference, cmp].join(" "));
}
console.log(out.join("\n"));
