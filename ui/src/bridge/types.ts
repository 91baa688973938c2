// Records the interface receives from the back end. Only the fields the interface reads are
// declared; the back end sends more, and those are left alone.

export type OperationStatus = 'saved' | 'queued' | 'submitted' | 'unknown' | 'confirmed' | 'failed';

export interface OperationV {
  operationId: string;
  direction: 'incoming' | 'outgoing';
  from: string;
  recipient: string;
  /** Integer text in base units of 4 decimals. */
  amount: string;
  status: OperationStatus;
  /** RFC 3339 date-time text. */
  createdAt: string;
  transactionHash?: string | null;
  failureCode?: string | null;
}

export interface OrvexView {
  ready: boolean;
  /** Integer text in base units of 4 decimals, or null while no balance is known. */
  balance: string | null;
  legacyPending: boolean;
  operations: OperationV[];
}

export interface NetworkView {
  name: string;
  nativeSymbol: string;
}

export interface WalletView {
  hasWallet: boolean;
  backupRequired: boolean;
  address: string | null;
  locked: boolean;
  authenticated: boolean;
  network: NetworkView;
  storageBlocked: boolean;
  orvex: OrvexView;
}

export interface WalletSnapshot {
  /** Strictly increasing across every snapshot the back end takes. */
  revision: number;
  wallet: WalletView;
  /** Unix milliseconds of the last successful refresh, or null. */
  lastSyncAt: number | null;
  /** Error code of the last refresh when it failed, or null. */
  syncError: string | null;
}

export interface DraftView {
  draftId: string;
  recipient: string;
  /** Decimal text with a point, as the user's amount was accepted. */
  amount: string;
  /** Unix milliseconds after which the draft can no longer be confirmed. */
  expiresAt: number;
}

export interface PrepareReply {
  state: WalletSnapshot;
  draft: DraftView;
}

export type UpdaterStatus =
  | 'idle'
  | 'checking'
  | 'available'
  | 'upToDate'
  | 'downloading'
  | 'installing'
  | 'error';

export interface UpdaterSnapshot {
  status: UpdaterStatus;
  currentVersion: string;
  channel: string;
  version?: string;
  notes?: string;
  downloaded?: number;
  total?: number;
  error?: string;
}

export interface ErrorPayload {
  code: string;
}

/** The transfer the send dialog asks the back end to prepare. */
export interface TransferInput {
  kind: 'private';
  recipient: string;
  amount: string;
}
