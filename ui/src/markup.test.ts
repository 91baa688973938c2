// Addresses, hashes, failure codes and release notes come from outside the program. They must
// reach the page as text only, so no source file may hand a string to the HTML parser.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>(['./**/*.{ts,tsx}', '!./**/*.test.{ts,tsx}'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const kHtmlSinks = [/dangerouslySetInnerHTML/, /\.innerHTML\b/, /\.outerHTML\b/, /insertAdjacentHTML/, /document\.write/];

describe('interface sources', () => {
  it('are all read', () => {
    expect(Object.keys(sources)).toContain('./app/Root.tsx');
  });

  it.each(kHtmlSinks.map((sink) => [sink.source, sink] as const))('never use %s', (_name, sink) => {
    const offenders = Object.entries(sources)
      .filter(([, text]) => sink.test(text))
      .map(([path]) => path);
    expect(offenders).toEqual([]);
  });
});
