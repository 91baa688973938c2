// Builders of back-end records for tests.
import type { OrvexView, WalletSnapshot, WalletView } from '../bridge/types';

export function walletView(overrides: Partial<WalletView> = {}): WalletView {
  const orvex: OrvexView = { ready: true, balance: '0', legacyPending: false, operations: [] };
  return {
    hasWallet: true,
    backupRequired: false,
    address: '0x52908400098527886e0f7030069857d2e4169ee7',
    locked: false,
    authenticated: true,
    network: { name: 'Orvex', nativeSymbol: 'V' },
    storageBlocked: false,
    orvex,
    ...overrides,
  };
}

export function snapshot(revision: number, wallet: Partial<WalletView> = {}): WalletSnapshot {
  return { revision, wallet: walletView(wallet), lastSyncAt: null, syncError: null };
}
