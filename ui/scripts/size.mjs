// Prints the size of the interface's built script module and style sheet, raw and compressed
// with Brotli at the quality the embedded asset table uses, and their total.
//
//   node scripts/size.mjs <dist folder>
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = process.argv[2];
if (!dist) {
  console.error('usage: size.mjs <dist folder>');
  process.exit(1);
}
const assets = join(dist, 'assets');
const files = readdirSync(assets).filter((name) => name.endsWith('.js') || name.endsWith('.css'));
if (files.length === 0) {
  console.error(`size: ${assets} holds no script or style sheet`);
  process.exit(1);
}
let raw = 0;
let compressed = 0;
for (const name of files.sort()) {
  const bytes = readFileSync(join(assets, name));
  const brotli = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
    },
  }).length;
  raw += bytes.length;
  compressed += brotli;
  console.log(`${name.endsWith('.js') ? 'script' : 'style '}  ${String(bytes.length).padStart(7)} B raw  ${String(brotli).padStart(6)} B brotli  ${name}`);
}
console.log(`total   ${String(raw).padStart(7)} B raw  ${String(compressed).padStart(6)} B brotli  (budget 25600 B brotli)`);
