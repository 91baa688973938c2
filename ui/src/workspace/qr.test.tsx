import { render } from '@testing-library/preact';
import jsQR from 'jsqr';
import { describe, expect, it } from 'vitest';
import { modulePath, QrCode, qrMatrix, type QrMatrix } from './qr';

// Paints the drawn path, not the matrix itself, so that a fault in the drawing shows too: every
// "M x y h w v 1 h -w z" rectangle of the path fills its modules.
function paint(size: number, path: string): boolean[][] {
  const dark = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  for (const [, x, y, w] of path.matchAll(/M(\d+) (\d+)h(\d+)v1h-\d+z/g)) {
    for (let i = 0; i < Number(w); i += 1) dark[Number(y)][Number(x) + i] = true;
  }
  return dark;
}

// RGBA pixels, 4 per module, with a 4-module white quiet zone like the frame around it.
function pixels(modules: boolean[][]) {
  const scale = 4;
  const quiet = 4;
  const side = (modules.length + 2 * quiet) * scale;
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  modules.forEach((row, y) =>
    row.forEach((isDark, x) => {
      if (!isDark) return;
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const at = (((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx) * 4;
          data[at] = data[at + 1] = data[at + 2] = 0;
        }
      }
    }),
  );
  return { data, side };
}

function decode(matrix: QrMatrix): string | undefined {
  const { data, side } = pixels(paint(matrix.size, modulePath(matrix)));
  return jsQR(data, side, side)?.data;
}

describe('address QR code', () => {
  it.each([
    '0x52908400098527886e0f7030069857d2e4169ee7',
    '0x52908400098527886E0F7030069857D2E4169EE7',
    '0x8ba1f109551bD432803012645Ac136ddd64DBA72',
  ])('decodes back to %s with an independent reader', (address) => {
    expect(decode(qrMatrix(address))).toBe(address);
  });

  it.each([
    // Versions by the data codewords at M: 1 holds 16, 2 28, 3 44, 4 64, 12 290, 13 334.
    // 41 digits: 4 + 10 + 13 × 10 + 7 = 151 bits.
    ['digits, in numeric mode', '31415926535897932384626433832795028841971', 2],
    // 50 characters: 4 + 9 + 25 × 11 = 288 bits.
    ['capitals and signs, in alphanumeric mode', 'HTTPS://ORVEX.EXAMPLE/PAY/0X52908400098527886E0F70', 3],
    // 56 bytes: 4 + 8 + 56 × 8 = 460 bits.
    ['Cyrillic, as UTF-8 bytes', 'Кошелёк Orvex — адрес получателя', 4],
    // 294 bytes with a 16-bit length: 2,372 bits.
    ['a long text over many blocks, with the version information', 'orvex:0x52908400098527886e0f7030069857d2e4169ee7;'.repeat(6), 13],
  ])('encodes %s, and an independent reader reads it back', (_case, text, version) => {
    const matrix = qrMatrix(text);
    expect(matrix.size).toBe(17 + 4 * version);
    expect(decode(matrix)).toBe(text);
  });

  it('is drawn 164 pixels wide with one view-box unit per module and no quiet zone', () => {
    const address = '0x52908400098527886e0f7030069857d2e4169ee7';
    const { size, modules } = qrMatrix(address);
    // The finder pattern sits right at the edge: no white border around the symbol.
    expect(modules[0].slice(0, 7).every(Boolean)).toBe(true);
    const { container } = render(<QrCode text={address} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${size} ${size}`);
    expect(svg.getAttribute('width')).toBe('164');
    expect(svg.getAttribute('height')).toBe('164');
    expect(svg.getAttribute('shape-rendering')).toBe('crispEdges');
  });

  // The level is the top two format bits beside the top-left finder, under their mask 0b10.
  const level = ({ modules }: QrMatrix) =>
    ['M', 'L', 'H', 'Q'][((Number(modules[8][0]) ^ 1) << 1) | Number(modules[8][1])];

  it.each([
    // 42 bytes with the mode and length fields take 348 bits: version 3 holds 352 at M and
    // only 272 at Q, so it stays at M.
    ['0x52908400098527886e0f7030069857d2e4169ee7', 3, 'M'],
    // 6 bytes take 60 bits: version 1 holds 128 at M, 104 at Q and 72 at H, so H.
    ['0x1234', 1, 'H'],
    // 14 bytes take 124 bits: version 1 holds 128 at M but 104 at Q, so M.
    ['0x1234567890ab', 1, 'M'],
    // 11 bytes take 100 bits: version 1 holds 104 at Q but 72 at H, so Q.
    ['0x123456789', 1, 'Q'],
  ])('encodes %s as the smallest version at M (%i) raised to level %s while it fits', (text, version, expected) => {
    const matrix = qrMatrix(text);
    expect(matrix.size).toBe(17 + 4 * version);
    expect(level(matrix)).toBe(expected);
    expect(decode(matrix)).toBe(text);
  });
});
