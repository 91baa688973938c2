// The product-token part of the wallet core: the transfers signed here whose outcome is not yet
// final (the pending list, the only part that survives a restart, in "orvex-pending.json"),
// and for the current session the service's product-token profile, balance and history and
// the one transfer draft.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/orvex_draft.h"
#include "records/bytes.h"
#include "records/interface.h"
#include "records/product.h"
#include "signer/chain.h"

namespace orvex::core {

// The product-token contract on chain 263031. The pending file and the service's product-token
// profile must name exactly this address.
inline constexpr std::string_view kOrvexTokenAddressText = "0xc22e670f1fb042b7652bef72c87446b45d2af714";
using signer::kOrvexChainId;

// The name of the pending-transfer file in the application-data folder.
inline constexpr std::string_view kPendingFileName = "orvex-pending.json";

// The pending list never holds more: a confirmation appends only to an empty list, and the file
// may carry at most this many.
inline constexpr std::size_t kMaxPendingEntries = 4;

struct OrvexState {
  // Transfers signed here whose final status is not yet known, in the order they were added.
  std::vector<records::Saved> pending;
  // The operations of the last accepted refresh; empty at open and after a session ends.
  std::vector<records::OperationV> history;
  // The product-token profile of the last accepted refresh; none at open and after a session.
  std::optional<records::ProfileV> profile;
  // The balance in base units (decimal digits) of the last accepted refresh.
  std::optional<std::string> balance;
  // The one transfer draft.
  std::optional<OrvexDraft> draft;
  // The product-token contract, parsed from kOrvexTokenAddressText at open.
  records::Address token_address;
};

// Reads "orvex-pending.json" from `storage_root` for the wallet `wallet_address` (if any).
// Returns the state: the file's entries (none when the file is absent) with no history,
// profile, balance or draft, and the token address set.
// Errors: the storage codes of reading the file; kResponseTooLarge (over 1,048,576 bytes);
// kInvalidResponse (not a JournalV); kOrvexJournalMismatch (another token, no wallet address or
// another one, more than four entries, or an entry refused by validate_pending_entries).
[[nodiscard]]
CoreResult<OrvexState> load_pending_journal(const std::filesystem::path& storage_root,
                                            const std::optional<std::string>& wallet_address);

// True when every entry has a canonical operation id, a canonical lowercase non-zero recipient,
// an amount in canonical decimal digits (zero included) and a createdAt readable as RFC 3339.
// expiresAt is not examined, and repeated ids are accepted.
[[nodiscard]] bool validate_pending_entries(const std::vector<records::Saved>& entries);

// The `orvex` section of the wallet view: enabled; ready when a profile is held; the balance;
// the history, and, only with a wallet address and a profile, each pending entry that the
// history does not list put in front as an "unknown" outgoing operation (the later entry
// first); and the given legacy-pending flag. Cannot fail.
records::OrvexView build_orvex_view(const OrvexState& state,
                                    const std::optional<std::string>& wallet_address,
                                    bool legacy_pending);

// Ends the session's product-token data: drops profile, balance, draft and history. The
// pending list and the token address stay.
void clear_orvex_session(OrvexState& state);

// The RFC 3339 UTC text of `millis` since the Unix epoch: "YYYY-MM-DDThh:mm:ss", then "." and
// the milliseconds without trailing zeros when they are not zero, then "Z".
// Errors: kInvalidTime for an instant before 0000-01-01T00:00:00Z or from
// 10000-01-01T00:00:00Z on.
[[nodiscard]] CoreResult<std::string> format_unix_millis_rfc3339(std::int64_t millis);

}  // namespace orvex::core
