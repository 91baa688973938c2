import { describe, expect, it } from 'vitest';
import css from './theme.css?raw';

// The custom properties set inside the first rule whose selector list contains `selector`.
function tokensOf(selector: string): Map<string, string> {
  const rule = new RegExp(`${selector.replace(/[[\]'().*]/g, '\\$&')}[^{]*\\{([^}]*)\\}`).exec(css);
  if (!rule) throw new Error(`no rule for ${selector}`);
  const tokens = new Map<string, string>();
  for (const [, name, value] of rule[1].matchAll(/(--[a-z-]+|color-scheme):\s*([^;]+);/g)) {
    tokens.set(name, value.trim());
  }
  return tokens;
}

describe('themes', () => {
  it('set the same tokens in dark and light, with their own colour scheme', () => {
    const dark = tokensOf(":root[data-theme='dark']");
    const light = tokensOf(":root[data-theme='light']");
    expect([...light.keys()].sort()).toEqual([...dark.keys()].sort());
    expect(dark.size).toBeGreaterThan(40);
    expect(dark.get('color-scheme')).toBe('dark');
    expect(light.get('color-scheme')).toBe('light');
  });
});
