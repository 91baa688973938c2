// Line icons on a 24 × 24 grid, stroked in the current text colour. They are decoration only:
// every control that carries one also carries a text or an accessible name.
import type { JSX } from 'preact';

export type IconName =
  | 'send'
  | 'receive'
  | 'arrowUpRight'
  | 'arrowDownLeft'
  | 'copy'
  | 'refresh'
  | 'lock'
  | 'backup'
  | 'history'
  | 'portfolio'
  | 'market'
  | 'search'
  | 'close'
  | 'qr'
  | 'externalLink'
  | 'check'
  | 'sun'
  | 'moon'
  | 'eye'
  | 'eyeOff';

// Functions, so that every icon on screen gets vnodes of its own.
const kDrawings: Record<IconName, () => JSX.Element> = {
  send: () => <path d="M20.5 3.5 10.5 13.5M20.5 3.5l-6.5 17-3.5-7-7-3.5 17-6.5z" />,
  receive: () => <path d="M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5M4.5 16.5v3h15v-3" />,
  arrowUpRight: () => <path d="M7 17 17 7M9 7h8v8" />,
  arrowDownLeft: () => <path d="M17 7 7 17M15 17H7V9" />,
  copy: () => (
    <>
      <rect x="9" y="9" width="11" height="11" rx="2" />
      <path d="M15 5.5V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v9a1 1 0 0 0 1 1h.5" />
    </>
  ),
  refresh: () => <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4.5H15" />,
  lock: () => (
    <>
      <rect x="5" y="11" width="14" height="9.5" rx="2" />
      <path d="M8.5 11V7.5a3.5 3.5 0 0 1 7 0V11" />
    </>
  ),
  backup: () => <path d="M4.5 8h15v11.5h-15zM4.5 8l2-3.5h11l2 3.5M12 16.5v-5M9.5 14l2.5-2.5 2.5 2.5" />,
  history: () => <path d="M4 12a8 8 0 1 0 2.4-5.7M4 4.5V9h4.5M12 8v4l3 2" />,
  portfolio: () => (
    <>
      <rect x="3.5" y="7" width="17" height="12.5" rx="2" />
      <path d="M9 7V5.5h6V7M3.5 12.5h17" />
    </>
  ),
  market: () => <path d="M4.5 19.5h15M6.5 15.5l4-4.5 3 3 4.5-5.5" />,
  search: () => (
    <>
      <circle cx="11" cy="11" r="6" />
      <path d="m19.5 19.5-4.3-4.3" />
    </>
  ),
  close: () => <path d="M6.5 6.5l11 11M17.5 6.5l-11 11" />,
  qr: () => (
    <>
      <rect x="4" y="4" width="6" height="6" rx="1" />
      <rect x="14" y="4" width="6" height="6" rx="1" />
      <rect x="4" y="14" width="6" height="6" rx="1" />
      <path d="M14 14h2.5v2.5M20 14v2.5M14 20h2.5M19 19h1v1" />
    </>
  ),
  externalLink: () => <path d="M13.5 4.5h6v6M19.5 4.5l-8.5 8.5M17.5 14v4.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-11a1 1 0 0 1 1-1H10" />,
  check: () => <path d="m5 12.5 4.5 4.5L19 7.5" />,
  sun: () => (
    <>
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4" />
    </>
  ),
  moon: () => <path d="M19.5 14.5A7.5 7.5 0 0 1 9.5 4.5a7.5 7.5 0 1 0 10 10z" />,
  eye: () => (
    <>
      <path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  eyeOff: () => (
    <path d="M3.5 3.5l17 17M10.4 5.7A9 9 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.9 3.7M6.7 6.8C4 8.5 2.5 12 2.5 12S6 18.5 12 18.5a9 9 0 0 0 4.6-1.3M9.9 9.9a3 3 0 0 0 4.2 4.2" />
  ),
};

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.75"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {kDrawings[name]()}
    </svg>
  );
}
