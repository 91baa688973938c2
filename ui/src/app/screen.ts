// What the root shares with every screen, and which screen it shows.
import type { WalletSnapshot } from '../bridge/types';
import type { WalletStore } from '../store/walletStore';
import type { Theme } from '../theme';
import type { EntryFlow } from './entryFlow';

/** The action that currently owns the wallet; user actions that change it are serialised by it. */
export type BusyAction = 'create' | 'import' | 'export' | 'unlock' | 'login' | 'lock' | 'refresh';

export type BannerTone = 'error' | 'success' | 'info';

export interface Banner {
  tone: BannerTone;
  text: string;
}

export type CopyStatus = 'idle' | 'copied' | 'error';

export type ScreenName =
  | 'starting'
  | 'start-error'
  | 'onboarding'
  | 'unlock'
  | 'backup'
  | 'workspace'
  | 'login';

export interface ScreenProps {
  store: WalletStore;
  /** The held snapshot; null only on the starting and start-error screens. */
  snapshot: WalletSnapshot | null;
  busy: BusyAction | null;
  banner: Banner | null;
  setBanner(banner: Banner | null): void;
  /**
   * Runs `work` under a busy action and clears the banner first. Refused (false) while
   * another busy action is set, except that "lock" may replace any action but another lock.
   */
  runBusy(action: BusyAction, work: () => Promise<void>): Promise<boolean>;
  /** The start-error screen's text; null when the start did not fail. */
  startError: string | null;
  /** Starts the connection again after a failed start. */
  retry(): void;
  theme: Theme;
  toggleTheme(): void;
  lock(): Promise<void>;
  refresh(): Promise<void>;
  /** Copy status of the log-in screen and its receive dialog. */
  copyStatus: CopyStatus;
  copyAddress(): Promise<void>;
  /** The receive dialog of the log-in screen, and the element that opened it. */
  receiveOpen: boolean;
  receiveOpener: HTMLElement | null;
  openReceive(opener: HTMLElement | null): void;
  closeReceive(): void;
  /** The entry screens' form state, shared by their flows. */
  entry: EntryFlow;
}

export interface ScreenChoiceInput {
  snapshot: WalletSnapshot | null;
  connecting: boolean;
  startError: string | null;
  busy: BusyAction | null;
}

/** The screen for the current state, tested in a fixed order; null shows nothing. */
export function chooseScreen({ snapshot, connecting, startError, busy }: ScreenChoiceInput): ScreenName | null {
  if (snapshot === null) {
    if (connecting) return 'starting';
    if (startError !== null) return 'start-error';
    return null;
  }
  const wallet = snapshot.wallet;
  if (!wallet.hasWallet) return 'onboarding';
  // During the log-in that follows an unlock the unlock screen stays up, instead of flashing
  // the log-in screen for the moment between the two calls.
  if (wallet.locked || (busy === 'unlock' && !wallet.authenticated && !wallet.backupRequired)) {
    return 'unlock';
  }
  if (wallet.backupRequired) return 'backup';
  if (wallet.authenticated) return 'workspace';
  return 'login';
}
