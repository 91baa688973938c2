// A scripted back end for the browser suite: it answers the interface's commands the way the
// program does (replies in the {"ok":...} envelope, snapshots with rising revisions) and keeps
// just enough wallet state to walk the main journeys.

const kAddress = '0x52908400098527886E0F7030069857D2E4169EE7';
const kPeer = '0x8ba1f109551bD432803012645Ac136ddd64DBA72';

function operation(overrides) {
  return {
    operationId: 'op-0001',
    direction: 'incoming',
    from: kPeer,
    recipient: kAddress,
    amount: '1250000',
    status: 'confirmed',
    createdAt: '2026-12-12T09:30:00Z',
    transactionHash: '0x9f2c8a41d0b7e6f5a4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a29180f7e6d5',
    failureCode: null,
    ...overrides,
  };
}

export class ScriptedBackend {
  constructor({ failStart = false, holdStart = false, wallet = {} } = {}) {
    this.revision = 0;
    this.failStart = failStart;
    this.holdStart = holdStart;
    this.calls = [];
    this.updater = { status: 'idle', currentVersion: '0.3.0', channel: 'stable' };
    this.wallet = {
      hasWallet: false,
      backupRequired: false,
      address: null,
      locked: false,
      authenticated: false,
      network: { name: 'Orvex Testnet', nativeSymbol: 'ORX' },
      storageBlocked: false,
      orvex: { ready: false, balance: null, legacyPending: false, operations: [] },
      ...wallet,
    };
    this.lastSyncAt = Date.UTC(2026, 11, 13, 11, 5);
    this.drafts = new Map();
    this.offerUpdate = false;
  }

  snapshot() {
    this.revision += 1;
    return { revision: this.revision, wallet: structuredClone(this.wallet), lastSyncAt: this.lastSyncAt, syncError: null };
  }

  loggedIn() {
    this.wallet.authenticated = true;
    this.wallet.orvex = {
      ready: true,
      balance: '1875000',
      legacyPending: false,
      operations: [
        operation({}),
        operation({
          operationId: 'op-0002',
          direction: 'outgoing',
          from: kAddress,
          recipient: kPeer,
          amount: '625000',
          createdAt: '2026-12-11T16:05:00Z',
          transactionHash: '0x1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809',
        }),
        operation({
          operationId: 'op-0003',
          direction: 'outgoing',
          from: kAddress,
          recipient: '0x000000000000000000000000000000000000dEaD',
          amount: '5',
          status: 'failed',
          failureCode: 'INSUFFICIENT_FUNDS',
          createdAt: '2026-12-10T08:00:00Z',
          transactionHash: null,
        }),
      ],
    };
  }

  /** Confirms the last submitted transfer; returns the snapshot to emit. */
  settle() {
    for (const op of this.wallet.orvex.operations) {
      if (op.status === 'submitted') {
        op.status = 'confirmed';
        op.transactionHash = '0x5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d';
      }
    }
    return this.snapshot();
  }

  /** Handles one message text as the shell would; returns the reply text or a promise of it. */
  handle(message) {
    const { command, args } = JSON.parse(message);
    this.calls.push({ command, args });
    const ok = (value) => JSON.stringify({ ok: true, value });
    const fail = (code) => JSON.stringify({ ok: false, error: { code } });
    switch (command) {
      case 'wallet_state':
        if (this.failStart) return fail('APP_DATA_BUSY');
        if (this.holdStart) return new Promise(() => {});
        return ok(this.snapshot());
      case 'wallet_activity':
      case 'wallet_copy_address':
      case 'wallet_open_explorer':
        return ok(null);
      case 'wallet_create':
        Object.assign(this.wallet, { hasWallet: true, backupRequired: true, address: kAddress });
        return ok(this.snapshot());
      case 'wallet_export':
        this.wallet.backupRequired = false;
        return ok(this.snapshot());
      case 'wallet_login':
        this.loggedIn();
        return ok(this.snapshot());
      case 'wallet_lock':
        Object.assign(this.wallet, { locked: true, authenticated: false });
        return ok(this.snapshot());
      case 'wallet_unlock':
        if (args.password !== 'correct horse battery') return fail('invalid keystore or password');
        this.wallet.locked = false;
        return ok(this.snapshot());
      case 'wallet_refresh':
        return ok(this.snapshot());
      case 'wallet_prepare': {
        const draft = {
          draftId: `draft-${this.drafts.size + 1}`,
          recipient: args.input.recipient,
          amount: args.input.amount,
          expiresAt: Date.now() + 60_000,
        };
        this.drafts.set(draft.draftId, draft);
        return ok({ state: this.snapshot(), draft });
      }
      case 'wallet_cancel_draft':
        this.drafts.delete(args.draftId);
        return ok(this.snapshot());
      case 'wallet_confirm': {
        const draft = this.drafts.get(args.draftId);
        if (!draft) return fail('DRAFT_NOT_FOUND');
        this.drafts.delete(args.draftId);
        const [whole, fraction = ''] = draft.amount.split('.');
        this.wallet.orvex.operations.unshift(
          operation({
            operationId: draft.draftId,
            direction: 'outgoing',
            from: kAddress,
            recipient: draft.recipient,
            amount: String(BigInt(whole + fraction.padEnd(4, '0'))),
            status: 'submitted',
            createdAt: new Date().toISOString(),
            transactionHash: null,
          }),
        );
        return ok(this.snapshot());
      }
      case 'updater_state':
        return ok(this.updater);
      case 'updater_check':
        // The timed checks may run at any moment of a journey; only the test offers a version.
        if (!this.offerUpdate) {
          this.updater = { ...this.updater, status: 'upToDate' };
          return ok(this.updater);
        }
        this.updater = {
          ...this.updater,
          status: 'available',
          version: '0.4.0',
          notes: 'Новый экран операций.\nБыстрее запуск и обновление баланса.',
        };
        return ok(this.updater);
      case 'updater_install':
        this.updater = { ...this.updater, status: 'downloading', downloaded: 0, total: 0 };
        return ok(this.updater);
      default:
        return fail('UNKNOWN_COMMAND');
    }
  }
}
