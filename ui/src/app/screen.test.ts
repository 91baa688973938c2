import { describe, expect, it } from 'vitest';
import type { WalletView } from '../bridge/types';
import { snapshot } from '../test/snapshots';
import { chooseScreen, type BusyAction, type ScreenName } from './screen';

describe('screen choice', () => {
  it.each<[string, boolean, string | null, ScreenName | null]>([
    ['connecting', true, null, 'starting'],
    ['start failed', false, 'Ошибка', 'start-error'],
    ['connected, nothing held yet', false, null, null],
  ])('before the first snapshot: %s', (_case, connecting, startError, screen) => {
    expect(chooseScreen({ snapshot: null, connecting, startError, busy: null })).toBe(screen);
  });

  const locked = { locked: true, authenticated: false };
  const open = { locked: false, authenticated: false };
  it.each<[string, Partial<WalletView>, BusyAction | null, ScreenName]>([
    ['no wallet, even while locked', { hasWallet: false, locked: true }, null, 'onboarding'],
    ['locked', locked, null, 'unlock'],
    ['locked with a backup due', { ...locked, backupRequired: true }, null, 'unlock'],
    ['locked while a lock runs', locked, 'lock', 'unlock'],
    ['unlocked, logging in after the unlock', open, 'unlock', 'unlock'],
    ['unlocked with a backup due, during unlock', { ...open, backupRequired: true }, 'unlock', 'backup'],
    ['authenticated, during unlock', { locked: false, authenticated: true }, 'unlock', 'workspace'],
    ['backup due', { ...open, backupRequired: true }, null, 'backup'],
    ['backup due while authenticated', { locked: false, authenticated: true, backupRequired: true }, null, 'backup'],
    ['authenticated', { locked: false, authenticated: true }, null, 'workspace'],
    ['authenticated while refreshing', { locked: false, authenticated: true }, 'refresh', 'workspace'],
    ['unlocked, not logged in', open, null, 'login'],
    ['unlocked, logging in', open, 'login', 'login'],
  ])('%s', (_case, wallet, busy, screen) => {
    expect(chooseScreen({ snapshot: snapshot(1, wallet), connecting: false, startError: null, busy })).toBe(screen);
  });
});
