// A QR Code symbol (ISO/IEC 18004, model 2) for one text: the text in one segment of the
// narrowest mode that holds it (numeric, alphanumeric, or its UTF-8 bytes), the smallest
// version from 1 at level M, the level raised to Q or H while the text still fits that version,
// and the mask with the lowest penalty. The interface only shows wallet addresses, so the code
// is kept small rather than fast.

export interface QrMatrix {
  size: number;
  /** Rows top to bottom; true is a dark module. */
  modules: boolean[][];
}

// Per level (M, Q and H: a symbol never starts below M) and version 1 to 40: the
// error-correction codewords of each block, and the number of blocks; a row holds one
// character per version, its code minus 40.
const kEccPerBlock = [
  '28B:@8:>>BF>>@@DDBBBBDDDDDDDDDDDDDDDDDDD',
  '5>:B:@:><@DB@<F@DDBFDFFFFDFFFFFFFFFFFFFF',
  '9D>8>DBB@D@D>@@FDDBDF@FFFFFFFFFFFFFFFFFF',
];
const kBlocks = [
  ')))**,,,---01122356899:<=?ABDEGIKMNPSUWY',
  '))**,,..000248498:=<??ACEJJKNPSUX[]`cfil',
  '))*,,,-.003388:8;=AAAJFHKMPRUX[^adgjnruy',
];
// The level's two bits in the format information.
const kFormatLevel = [0, 3, 2];
const kAlphanumeric = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:';

const table = (rows: string[], level: number, version: number) => rows[level].charCodeAt(version - 1) - 40;

const bit = (value: number, index: number) => ((value >>> index) & 1) !== 0;

/** Appends the `width` low bits of `value`, the highest first. */
function putBits(bits: number[], value: number, width: number) {
  for (let i = width - 1; i >= 0; i -= 1) bits.push((value >>> i) & 1);
}

/** Product in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1. */
function multiply(x: number, y: number): number {
  let z = 0;
  for (let i = 7; i >= 0; i -= 1) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d);
    z ^= ((y >>> i) & 1) * x;
  }
  return z;
}

/** The Reed–Solomon check codewords of `data` for a generator of the given degree. */
function checkCodewords(data: number[], degree: number): number[] {
  const divisor = new Array<number>(degree).fill(0);
  divisor[degree - 1] = 1;
  for (let i = 0, root = 1; i < degree; i += 1, root = multiply(root, 2)) {
    for (let j = 0; j < degree; j += 1) {
      divisor[j] = multiply(divisor[j], root) ^ (divisor[j + 1] ?? 0);
    }
  }
  const remainder = new Array<number>(degree).fill(0);
  for (const byte of data) {
    const factor = byte ^ (remainder.shift() as number);
    remainder.push(0);
    divisor.forEach((coefficient, i) => (remainder[i] ^= multiply(coefficient, factor)));
  }
  return remainder;
}

/** Modules left for data and check codewords once the function patterns are drawn. */
function rawModules(version: number): number {
  let modules = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const align = Math.floor(version / 7) + 2;
    modules -= (25 * align - 10) * align - 55;
    if (version >= 7) modules -= 36;
  }
  return modules;
}

const dataCodewords = (version: number, level: number) =>
  (rawModules(version) >> 3) - table(kEccPerBlock, level, version) * table(kBlocks, level, version);

/**
 * The segment of the narrowest mode: its mode number, the widths of its length field for
 * versions 1-9, 10-26 and 27-40, its length, and its data bits. Every mode packs groups of
 * values (3 digits, 2 alphanumeric characters or 1 byte) as numbers of a fixed width each.
 */
function segment(text: string): [number, number[], number, number[]] {
  const values = [...text].map((c) => kAlphanumeric.indexOf(c));
  const numeric = values.every((v) => v >= 0 && v < 10);
  const alphanumeric = values.every((v) => v >= 0);
  const bytes = numeric || alphanumeric ? values : [...new TextEncoder().encode(text)];
  // Per mode: values per group, their radix, and the width of a group of 1, 2 or 3 values.
  const [mode, counts, group, radix, widths] = numeric
    ? [1, [10, 12, 14], 3, 10, [4, 7, 10]]
    : alphanumeric
      ? [2, [9, 11, 13], 2, 45, [6, 11]]
      : [4, [8, 16, 16], 1, 256, [8]];
  const bits: number[] = [];
  for (let i = 0; i < bytes.length; i += group) {
    const part = bytes.slice(i, i + group);
    const width = widths[part.length - 1];
    putBits(bits, part.reduce((sum, v) => sum * radix + v, 0), width);
  }
  return [mode, counts, bytes.length, bits];
}

export function qrMatrix(text: string): QrMatrix {
  const [mode, counts, length, payload] = segment(text);
  const countBits = (version: number) => counts[version < 10 ? 0 : version < 27 ? 1 : 2];
  const bitsFor = (version: number) => 4 + countBits(version) + payload.length;
  let version = 1;
  while (bitsFor(version) > dataCodewords(version, 0) * 8) {
    version += 1;
    if (version > 40) throw new Error('QR text too long');
  }
  let level = 0;
  for (const higher of [1, 2]) if (bitsFor(version) <= dataCodewords(version, higher) * 8) level = higher;

  // The bit stream: mode, length, data, terminator, then pad codewords up to the capacity.
  const capacity = dataCodewords(version, level);
  const stream: number[] = [];
  putBits(stream, mode, 4);
  putBits(stream, length, countBits(version));
  stream.push(...payload);
  putBits(stream, 0, Math.min(4, capacity * 8 - stream.length));
  putBits(stream, 0, (8 - (stream.length % 8)) % 8);
  const data: number[] = [];
  for (let i = 0; i < stream.length; i += 8) data.push(parseInt(stream.slice(i, i + 8).join(''), 2));
  for (let pad = 0xec; data.length < capacity; pad ^= 0xec ^ 0x11) data.push(pad);

  // Blocks, each with its check codewords, read out interleaved.
  const blocks = table(kBlocks, level, version);
  const eccLength = table(kEccPerBlock, level, version);
  const total = rawModules(version) >> 3;
  const shortBlocks = blocks - (total % blocks);
  const shortLength = Math.floor(total / blocks) - eccLength;
  const parts: number[][][] = [];
  for (let i = 0, at = 0; i < blocks; i += 1) {
    const part = data.slice(at, (at += shortLength + (i < shortBlocks ? 0 : 1)));
    parts.push([part, checkCodewords(part, eccLength)]);
  }
  const codewords: number[] = [];
  for (let i = 0; i <= shortLength; i += 1) for (const [part] of parts) if (i < part.length) codewords.push(part[i]);
  for (let i = 0; i < eccLength; i += 1) for (const [, ecc] of parts) codewords.push(ecc[i]);

  // The matrix: function patterns first, marked so that data and masks pass them by.
  const size = version * 4 + 17;
  const modules = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  const fixed = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  const set = (x: number, y: number, dark: boolean) => {
    modules[y][x] = dark;
    fixed[y][x] = true;
  };
  for (let i = 0; i < size; i += 1) {
    set(6, i, i % 2 === 0);
    set(i, 6, i % 2 === 0);
  }
  const align: number[] = [];
  if (version > 1) {
    const count = Math.floor(version / 7) + 2;
    const step = version === 32 ? 26 : Math.ceil((version * 4 + 4) / (count * 2 - 2)) * 2;
    for (let at = size - 7; align.length < count - 1; at -= step) align.unshift(at);
    align.unshift(6);
  }
  for (const y of align) {
    for (const x of align) {
      const finder = (x === 6 && y === 6) || (x === 6 && y === size - 7) || (x === size - 7 && y === 6);
      if (finder) continue;
      for (let dy = -2; dy <= 2; dy += 1) for (let dx = -2; dx <= 2; dx += 1) set(x + dx, y + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    }
  }
  for (const [cx, cy] of [[3, 3], [size - 4, 3], [3, size - 4]]) {
    for (let dy = -4; dy <= 4; dy += 1) {
      for (let dx = -4; dx <= 4; dx += 1) {
        const distance = Math.max(Math.abs(dx), Math.abs(dy));
        const x = cx + dx;
        const y = cy + dy;
        if (x >= 0 && x < size && y >= 0 && y < size) set(x, y, distance !== 2 && distance !== 4);
      }
    }
  }
  const drawFormat = (mask: number) => {
    const value = (kFormatLevel[level] << 3) | mask;
    let remainder = value;
    for (let i = 0; i < 10; i += 1) remainder = (remainder << 1) ^ ((remainder >>> 9) * 0x537);
    const bits = ((value << 10) | remainder) ^ 0x5412;
    for (let i = 0; i < 6; i += 1) set(8, i, bit(bits, i));
    set(8, 7, bit(bits, 6));
    set(8, 8, bit(bits, 7));
    set(7, 8, bit(bits, 8));
    for (let i = 9; i < 15; i += 1) set(14 - i, 8, bit(bits, i));
    for (let i = 0; i < 8; i += 1) set(size - 1 - i, 8, bit(bits, i));
    for (let i = 8; i < 15; i += 1) set(8, size - 15 + i, bit(bits, i));
    set(8, size - 8, true);
  };
  drawFormat(0);
  if (version >= 7) {
    let remainder = version;
    for (let i = 0; i < 12; i += 1) remainder = (remainder << 1) ^ ((remainder >>> 11) * 0x1f25);
    const bits = (version << 12) | remainder;
    for (let i = 0; i < 18; i += 1) {
      set(size - 11 + (i % 3), Math.floor(i / 3), bit(bits, i));
      set(Math.floor(i / 3), size - 11 + (i % 3), bit(bits, i));
    }
  }

  // Codewords in the zigzag of two-module columns, upwards and downwards in turn.
  let index = 0;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let step = 0; step < size; step += 1) {
      for (let j = 0; j < 2; j += 1) {
        const x = right - j;
        const y = ((right + 1) & 2) === 0 ? size - 1 - step : step;
        if (!fixed[y][x] && index < codewords.length * 8) {
          modules[y][x] = bit(codewords[index >>> 3], 7 - (index & 7));
          index += 1;
        }
      }
    }
  }

  // A mask inverts every data module where its condition is 0.
  const applyMask = (mask: number) => {
    for (let y = 0; y < size; y += 1) {
      for (let x = 0; x < size; x += 1) {
        const conditions = [
          (x + y) % 2,
          y % 2,
          x % 3,
          (x + y) % 3,
          (Math.floor(x / 3) + Math.floor(y / 2)) % 2,
          ((x * y) % 2) + ((x * y) % 3),
          (((x * y) % 2) + ((x * y) % 3)) % 2,
          (((x + y) % 2) + ((x * y) % 3)) % 2,
        ];
        if (!fixed[y][x] && conditions[mask] === 0) modules[y][x] = !modules[y][x];
      }
    }
  };
  // The penalty of the symbol as it stands: long runs, 2 × 2 blocks, finder-like patterns
  // (the light quiet zone around the symbol counted in), and an unbalanced share of dark.
  const penalty = () => {
    const rows = modules.map((row) => row.map(Number).join(''));
    const columns = rows.map((_row, x) => rows.map((row) => row[x]).join(''));
    let score = 0;
    for (const line of [...rows, ...columns]) {
      for (const run of line.match(/0{5,}|1{5,}/g) ?? []) score += run.length - 2;
      score += (`0000${line}0000`.match(/(?=00001011101|10111010000)/g) ?? []).length * 40;
    }
    let dark = 0;
    for (let y = 0; y < size; y += 1) {
      for (let x = 0; x < size; x += 1) {
        const c = modules[y][x];
        if (c) dark += 1;
        if (x && y && c === modules[y][x - 1] && c === modules[y - 1][x] && c === modules[y - 1][x - 1]) score += 3;
      }
    }
    return score + (Math.ceil(Math.abs(dark * 20 - size * size * 10) / (size * size)) - 1) * 10;
  };
  let best = 0;
  let lowest = Infinity;
  for (let mask = 0; mask < 8; mask += 1) {
    applyMask(mask);
    drawFormat(mask);
    const score = penalty();
    if (score < lowest) {
      lowest = score;
      best = mask;
    }
    applyMask(mask);
  }
  applyMask(best);
  drawFormat(best);
  return { size, modules };
}
