// The wallet view: the wallet core as the user interface sees it, in every command reply and
// in the "wallet-state" event. It is the only way the interface learns the wallet's state.
#pragma once

#include "core/wallet_core.h"
#include "records/interface.h"
#include "records/profile.h"

namespace orvex::core {

// The network every view names: the product-token network with its native token V.
records::Network orvex_network();

// Applies the idle rule first (so an idle wallet locks, and an expired session ends, without any
// user action), then copies the core into a WalletView: whether a key file exists, whether a
// backup is still required (only when one exists), the wallet address (also while locked),
// locked, authenticated and the session's expiry (none without a session), the network,
// storage blocked, and the product-token section with the legacy-pending flag (a journal record
// that is not final). The older route's profile, balances and operations are always empty.
// Holds nothing of the core. Cannot fail.
records::WalletView status_snapshot(WalletCore& core);

}  // namespace orvex::core
