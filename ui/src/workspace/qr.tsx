// The QR code of the wallet address, drawn as an SVG from the symbol's module matrix. The
// encoder takes the smallest version that holds the text at level M and then raises the level
// as far as that same version allows, so the symbol stays as coarse, and as easy to scan, as
// the text permits.
import { qrMatrix, type QrMatrix } from './qrSymbol';

export { qrMatrix, type QrMatrix };

/** One path of unit squares: a row's run of dark modules becomes one rectangle. */
export function modulePath({ modules }: QrMatrix): string {
  const parts: string[] = [];
  modules.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      if (!row[x]) {
        x += 1;
        continue;
      }
      const start = x;
      while (x < row.length && row[x]) x += 1;
      parts.push(`M${start} ${y}h${x - start}v1h${start - x}z`);
    }
  });
  return parts.join('');
}

/** The symbol without a quiet zone: the white frame around it serves as one. */
export function QrCode({ text }: { text: string }) {
  const matrix = qrMatrix(text);
  return (
    <svg
      class="qr-code"
      width="164"
      height="164"
      viewBox={`0 0 ${matrix.size} ${matrix.size}`}
      shape-rendering="crispEdges"
      aria-hidden="true"
      focusable="false"
    >
      <rect width={matrix.size} height={matrix.size} fill="#fff" />
      <path d={modulePath(matrix)} fill="#000" />
    </svg>
  );
}
