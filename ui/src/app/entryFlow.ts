// The entry screens' form state. It lives in the root rather than in each screen, because a
// flow started on one screen finishes on another: a log-in refused as unregistered during the
// automatic log-in of an unlock must still show its notice on the log-in screen that follows.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { WalletSnapshot } from '../bridge/types';

export type OnboardingTab = 'create' | 'import';

export interface EntryFlow {
  tab: OnboardingTab;
  setTab(tab: OnboardingTab): void;
  password: string;
  setPassword(value: string): void;
  confirmation: string;
  setConfirmation(value: string): void;
  showPassword: boolean;
  setShowPassword(value: boolean): void;
  /** Clears both password fields and hides them again. */
  clearPasswords(): void;
  accessCode: string;
  setAccessCode(value: string): void;
  /** The latest typed access code, for a log-in started from another screen's flow. */
  currentAccessCode(): string;
  unregistered: boolean;
  setUnregistered(value: boolean): void;
}

export function useEntryFlow(snapshot: WalletSnapshot | null): EntryFlow {
  const [tab, setTab] = useState<OnboardingTab>('create');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [accessCode, setAccessCodeState] = useState('');
  const [unregistered, setUnregistered] = useState(false);
  const accessCodeRef = useRef('');

  const setAccessCode = useCallback((value: string) => {
    accessCodeRef.current = value;
    setAccessCodeState(value);
  }, []);
  const clearPasswords = useCallback(() => {
    setPassword('');
    setConfirmation('');
    setShowPassword(false);
  }, []);

  const hasWallet = snapshot?.wallet.hasWallet;
  const locked = snapshot?.wallet.locked;
  const authenticated = snapshot?.wallet.authenticated;
  // Typed secrets do not outlive the screen they were typed for.
  useEffect(clearPasswords, [tab, hasWallet, locked, clearPasswords]);
  useEffect(() => {
    if (locked) {
      setAccessCode('');
      setUnregistered(false);
    }
  }, [locked, setAccessCode]);
  useEffect(() => {
    if (authenticated) setAccessCode('');
  }, [authenticated, setAccessCode]);

  return useMemo(
    () => ({
      tab,
      setTab,
      password,
      setPassword,
      confirmation,
      setConfirmation,
      showPassword,
      setShowPassword,
      clearPasswords,
      accessCode,
      setAccessCode,
      currentAccessCode: () => accessCodeRef.current,
      unregistered,
      setUnregistered,
    }),
    [tab, password, confirmation, showPassword, clearPasswords, accessCode, setAccessCode, unregistered],
  );
}
