/*
 * Turns the wallet core into the view the interface receives, running the idle rule before any
 * field is copied.
 */
#include "core/wallet_view.h"

#include "core/journal_checks.h"
#include "core/orvex_state.h"

namespace orvex::core {

records::Network orvex_network() {
  return records::Network{
      .chain_id = std::string(signer::kOrvexChainIdText),
      .name = "Orvex",
      .native_symbol = "V",
      .native_decimals = 4,
  };
}

records::WalletView status_snapshot(WalletCore& core) {
  // This runs first, so that a lock or a session end it causes already shows in locked and
  // authenticated below.
  touch_activity(core);
  const bool legacy_pending = journal_has_unfinished_record(core.journal);
  records::WalletView view;
  view.has_wallet = core.wallet_exists;
  // A missing wallet never needs a backup, whatever backup_saved holds.
  view.backup_required = core.wallet_exists && !core.backup_saved;
  view.address = core.wallet_address;
  view.locked = !is_unlocked(core);
  view.authenticated = core.session.has_value();
  if (core.session.has_value()) view.session_expires_at = core.session->expires_at;
  view.network = orvex_network();
  view.storage_blocked = core.storage_blocked;
  view.orvex = build_orvex_view(core.orvex, core.wallet_address, legacy_pending);
  return view;
}

}  // namespace orvex::core
