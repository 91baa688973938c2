// Key files that tie the wallet's key-file code to an independent implementation (the npm
// package ethers, 6.17.0), in both directions. Writes, next to this script:
//
//   ethers-*.json  made by ethers with the wallet's parameters (scrypt n 8192, r 8, p 1). Ethers
//                  writes an "address" entry and the key "Crypto"; the wallet accepts exactly
//                  version, id and crypto, so the files are rewritten to that shape with all of
//                  ethers' cryptographic fields unchanged.
//   ethers-as-written.json  one file exactly as ethers writes it: the wallet must refuse it.
//   keyfiles.txt   one line per file: <name> <password as hexadecimal UTF-8> <address, 40
//                  lowercase digits> <"accepted" or "refused">. For ours-*.json the address is
//                  the one ethers decrypts, so the line records ethers' reading of our file.
//
// ours-*.json were written by the wallet's create_keystore (make_ours.cpp) with the passwords
// listed in OURS below, and are only read here.
//
//   mkdir /tmp/k && cd /tmp/k && npm install ethers@6.17.0
//   cd src/signer/testdata/keyfile && NODE_PATH=/tmp/k/node_modules node make_keyfiles.mjs
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url + "/../");
const { encryptKeystoreJsonSync, decryptKeystoreJsonSync, computeAddress, keccak256, toUtf8Bytes,
        getBytes } = require("ethers");

const here = dirname(fileURLToPath(import.meta.url));
const hexOf = (text) => Buffer.from(text, "utf8").toString("hex");
const drawn = (label) => getBytes(keccak256(toUtf8Bytes(label)));

// name, password, label of the key and of the salt, IV and UUID (drawn from fixed labels so
// that running the script again writes the same files).
const ETHERS = [
  ["ethers-ascii", "orvex ethers interop one"],
  ["ethers-utf8", "пароль от кошелька"],
  ["ethers-twelve", "twelve bytes"],
];
const OURS = [
  ["ours-twelve", "exactly12byt"],
  ["ours-utf8", "ключ от кошелька Orvex"],
];

function ethersFile(name, password) {
  const privateKey = keccak256(toUtf8Bytes(`orvex keyfile key ${name}`));
  const json = encryptKeystoreJsonSync({ address: computeAddress(privateKey), privateKey }, password, {
    scrypt: { N: 8192, r: 8, p: 1 },
    salt: drawn(`orvex keyfile salt ${name}`),
    iv: drawn(`orvex keyfile iv ${name}`).slice(0, 16),
    uuid: drawn(`orvex keyfile uuid ${name}`).slice(0, 16),
  });
  return { json, address: computeAddress(privateKey) };
}

const lines = [];
for (const [name, password] of ETHERS) {
  const { json, address } = ethersFile(name, password);
  const written = JSON.parse(json);
  const reshaped = { version: written.version, id: written.id, crypto: written.Crypto };
  writeFileSync(join(here, `${name}.json`), JSON.stringify(reshaped, null, 2) + "\n");
  lines.push(`${name}.json ${hexOf(password)} ${address.slice(2).toLowerCase()} accepted`);
}
{
  const name = "ethers-as-written";
  const password = "orvex ethers as written";
  const { json, address } = ethersFile(name, password);
  writeFileSync(join(here, `${name}.json`), json);
  lines.push(`${name}.json ${hexOf(password)} ${address.slice(2).toLowerCase()} refused`);
}
for (const [name, password] of OURS) {
  const json = readFileSync(join(here, `${name}.json`), "utf8");
  const account = decryptKeystoreJsonSync(json, password);
  lines.push(`${name}.json ${hexOf(password)} ${account.address.slice(2).toLowerCase()} accepted`);
}
writeFileSync(join(here, "keyfiles.txt"), lines.join("\n") + "\n");
