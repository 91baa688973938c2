// Prints the size of the interface's built page, script module and style sheet, raw and
// compressed with Brotli at the quality the embedded asset table uses, and their total; fails
// when the compressed total is above the budget.
//
//   node scripts/size.mjs <dist folder>
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

/** The most the page, its script and its style sheet may take together, Brotli-compressed. */
const kBudget = 25_600;

const dist = process.argv[2];
if (!dist) {
  console.error('usage: size.mjs <dist folder>');
  process.exit(1);
}
const assets = readdirSync(join(dist, 'assets'))
  .filter((name) => name.endsWith('.js') || name.endsWith('.css'))
  .sort()
  .map((name) => join('assets', name));
if (assets.length === 0) {
  console.error(`size: ${join(dist, 'assets')} holds no script or style sheet`);
  process.exit(1);
}
let raw = 0;
let compressed = 0;
for (const name of ['index.html', ...assets]) {
  const bytes = readFileSync(join(dist, name));
  const brotli = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
    },
  }).length;
  raw += bytes.length;
  compressed += brotli;
  const kind = name.endsWith('.js') ? 'script' : name.endsWith('.css') ? 'style ' : 'page  ';
  console.log(`${kind}  ${String(bytes.length).padStart(7)} B raw  ${String(brotli).padStart(6)} B brotli  ${name}`);
}
console.log(`total   ${String(raw).padStart(7)} B raw  ${String(compressed).padStart(6)} B brotli  (budget ${kBudget} B brotli)`);
if (compressed > kBudget) {
  console.error(`size: ${compressed - kBudget} B over the budget`);
  process.exit(1);
}
