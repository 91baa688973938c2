// The colour theme: kept in the web view's local storage under one key, applied as the
// `data-theme` attribute of the root element, which the style sheet's tokens follow.

export type Theme = 'dark' | 'light';

export const kThemeStorageKey = 'orvex-theme';

/**
 * The theme the user chose last: "light" only for exactly that stored word, "dark" for
 * anything else, including storage that cannot be read.
 */
export function readStoredTheme(): Theme {
  try {
    return window.localStorage.getItem(kThemeStorageKey) === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

/** Shows the theme and remembers it; a storage that refuses the write only costs the memory. */
export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
  try {
    window.localStorage.setItem(kThemeStorageKey, theme);
  } catch {
    // The theme still applies for this run.
  }
}

export function otherTheme(theme: Theme): Theme {
  return theme === 'dark' ? 'light' : 'dark';
}
