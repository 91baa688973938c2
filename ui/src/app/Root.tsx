// The root of the interface: it connects to the back end at start, keeps the theme, reports
// activity for the idle lock, holds the state every screen shares and picks the screen.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createWebKitBridge, type Bridge } from '../bridge/bridge';
import { errorCode, kUnknownError } from '../bridge/errors';
import type { WalletSnapshot } from '../bridge/types';
import { createWalletStore, type WalletStore } from '../store/walletStore';
import { generalText, kStartFailedText } from '../texts';
import { applyTheme, otherTheme, readStoredTheme, type Theme } from '../theme';
import '../theme.css';
import { chooseScreen, type Banner, type BusyAction, type CopyStatus, type ScreenProps } from './screen';
import { useEntryFlow } from './entryFlow';
import { useAlive, useTimedStatus } from './hooks';
import { kDefaultScreens, type ScreenComponents } from './screens';

/** Pointer and key presses closer together than this report activity only once. */
export const kActivityIntervalMs = 4_000;

/** How long "copied" stays before the copy button reads as before. */
export const kCopiedResetMs = 2_500;

export interface RootProps {
  /** The store to show; built on `bridge` when not given. */
  store?: WalletStore;
  /** The back end; the web view's bridge when not given. */
  bridge?: Bridge;
  /** Replaces screens, for views that are built elsewhere and for tests. */
  screens?: Partial<ScreenComponents>;
  /** Monotonic milliseconds for the activity reporter. */
  now?: () => number;
}

function startErrorText(error: unknown): string {
  const code = errorCode(error);
  const text = code === kUnknownError ? '' : generalText(code);
  // A start failure always needs words: a code whose general text is empty gets the fixed one.
  return text === '' ? kStartFailedText : text;
}

export function Root({ store: givenStore, bridge, screens, now = () => performance.now() }: RootProps) {
  const [store] = useState(() => givenStore ?? createWalletStore(bridge ?? createWebKitBridge()));
  const [snapshot, setSnapshot] = useState<WalletSnapshot | null>(() => store.get());
  const [connecting, setConnecting] = useState(true);
  const [startError, setStartError] = useState<string | null>(null);
  const [busy, setBusyState] = useState<BusyAction | null>(null);
  const [banner, setBanner] = useState<Banner | null>(null);
  const [theme, setTheme] = useState<Theme>(readStoredTheme);
  const [receive, setReceive] = useState<{ open: boolean; opener: HTMLElement | null }>({
    open: false,
    opener: null,
  });

  // Actions are started from event handlers that may run twice before a render; the busy
  // action is therefore decided on this ref, and the state only mirrors it for the screens.
  const busyRef = useRef<{ action: BusyAction; owner: object } | null>(null);
  const mounted = useAlive();

  useEffect(() => {
    setSnapshot(store.get());
    return store.subscribe(setSnapshot);
  }, [store]);

  // Connection: each attempt supersedes the previous one; a subscription that arrives for an
  // attempt that is no longer current, or after the root went away, is cancelled at once.
  const attempt = useRef(0);
  const cancelSubscription = useRef<(() => void) | null>(null);
  const connect = useCallback(() => {
    const id = ++attempt.current;
    cancelSubscription.current?.();
    cancelSubscription.current = null;
    setConnecting(true);
    setStartError(null);
    store.connect().then(
      (cancel) => {
        if (!mounted.current || id !== attempt.current) {
          cancel();
          return;
        }
        cancelSubscription.current = cancel;
        setConnecting(false);
      },
      (error: unknown) => {
        if (!mounted.current || id !== attempt.current) return;
        setConnecting(false);
        setStartError(startErrorText(error));
      },
    );
  }, [store]);

  // Before the first paint: the first wallet_state is on its way while the page draws.
  useLayoutEffect(() => {
    connect();
    return () => {
      attempt.current += 1;
      cancelSubscription.current?.();
      cancelSubscription.current = null;
    };
  }, [connect]);

  useLayoutEffect(() => {
    applyTheme(theme);
  }, [theme]);

  // Activity reporter: the back end locks after a quiet period, so presses anywhere in the
  // page keep it open while there is an unlocked wallet to keep open.
  const lastActivity = useRef<number | null>(null);
  const nowRef = useRef(now);
  nowRef.current = now;
  const reportsActivity = snapshot !== null && snapshot.wallet.hasWallet && !snapshot.wallet.locked;
  useEffect(() => {
    if (!reportsActivity) return;
    const report = () => {
      const at = nowRef.current();
      if (lastActivity.current !== null && at - lastActivity.current < kActivityIntervalMs) return;
      lastActivity.current = at;
      store.activity().catch(() => {
        // A missed report only brings the idle lock closer; the next press tries again.
      });
    };
    const options = { capture: true, passive: true };
    window.addEventListener('pointerdown', report, options);
    window.addEventListener('keydown', report, options);
    return () => {
      window.removeEventListener('pointerdown', report, options);
      window.removeEventListener('keydown', report, options);
    };
  }, [reportsActivity, store]);

  // The log-in screen's receive dialog belongs to that screen: it goes when the wallet locks
  // or its log-in state changes either way.
  const locked = snapshot?.wallet.locked;
  const authenticated = snapshot?.wallet.authenticated;
  useEffect(() => {
    setReceive((current) => (current.open ? { open: false, opener: current.opener } : current));
  }, [locked, authenticated]);

  const runBusy = useCallback(async (action: BusyAction, work: () => Promise<void>) => {
    const current = busyRef.current;
    if (current !== null && (action !== 'lock' || current.action === 'lock')) return false;
    const owner = {};
    busyRef.current = { action, owner };
    setBusyState(action);
    setBanner(null);
    try {
      await work();
    } finally {
      // A lock may have taken over meanwhile; the busy action is then the lock's to clear.
      if (busyRef.current?.owner === owner) {
        busyRef.current = null;
        if (mounted.current) setBusyState(null);
      }
    }
    return true;
  }, []);

  const showFailure = useCallback((error: unknown) => {
    const text = generalText(error);
    if (text !== '' && mounted.current) setBanner({ tone: 'error', text });
  }, []);

  // The frame's own actions: any failure shows the general text of its code in the banner.
  const rootAction = useCallback(
    (action: 'lock' | 'refresh', call: () => Promise<unknown>) =>
      runBusy(action, async () => {
        try {
          await call();
        } catch (error) {
          showFailure(error);
        }
      }).then(() => {}),
    [runBusy, showFailure],
  );
  const lock = useCallback(() => rootAction('lock', () => store.lock()), [rootAction, store]);
  const refresh = useCallback(() => rootAction('refresh', () => store.refresh()), [rootAction, store]);

  const copy = useTimedStatus<CopyStatus>('idle');
  const { begin: beginCopy } = copy;
  const copyAddress = useCallback(async () => {
    const show = beginCopy();
    try {
      await store.copyAddress();
    } catch (error) {
      if (show('error')) showFailure(error);
      return;
    }
    show('copied', kCopiedResetMs);
  }, [beginCopy, showFailure, store]);

  const toggleTheme = useCallback(() => setTheme(otherTheme), []);
  const openReceive = useCallback((opener: HTMLElement | null) => setReceive({ open: true, opener }), []);
  const closeReceive = useCallback(
    () => setReceive((current) => ({ open: false, opener: current.opener })),
    [],
  );

  const entry = useEntryFlow(snapshot);

  const components = useMemo(() => ({ ...kDefaultScreens, ...screens }), [screens]);
  const name = chooseScreen({ snapshot, connecting, startError, busy });
  if (name === null) return null;
  const Screen = components[name];
  const props: ScreenProps = {
    store,
    snapshot,
    busy,
    banner,
    setBanner,
    runBusy,
    startError,
    retry: connect,
    theme,
    toggleTheme,
    lock,
    refresh,
    copyStatus: copy.status,
    copyAddress,
    receiveOpen: receive.open,
    receiveOpener: receive.opener,
    openReceive,
    closeReceive,
    entry,
  };
  return <Screen {...props} />;
}
