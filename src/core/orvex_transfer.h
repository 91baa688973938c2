// A product-token transfer in three steps, each a synchronous wallet-core operation run under
// the core mutex, with the service requests made by the commands in between:
//
//  1. prepare_orvex_draft checks what the user asked for, makes a draft with a fresh operation
//     id and returns the body of the preparation request;
//  2. accept_orvex_draft_response takes each poll answer; once the service proposes its coins,
//     the signer checks them against the draft and the draft becomes ready, with an expiry;
//  3. confirm_orvex_draft checks the draft again, signs the transfer and its approval, writes
//     the pending entry to "orvex-pending.json", and only then returns the submission body.
//
// Nothing leaves the machine before the pending entry is on disk: a transfer the service may
// execute is always one the wallet will follow after a crash or restart.
//
// The core holds at most one draft. No transfer can be prepared while a draft exists, while a
// transfer is pending, while a product-token history entry is not final, or while the older
// route's journal holds an unfinished record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/ticket.h"
#include "core/wallet_core.h"
#include "records/common.h"
#include "records/interface.h"
#include "records/product.h"

namespace orvex::core {

// The product token's asset text and number of decimals.
inline constexpr std::string_view kOrvexAsset = "V";
inline constexpr std::uint8_t kOrvexDecimals = 4;

// What a successful preparation hands the command: the ticket for the request, the request's
// body and the new draft's operation id (which the command polls with).
struct OrvexPreparation {
  Ticket ticket;
  records::PrepareRequestV request;
  std::string operation_id;
};

// What a successful confirmation hands the submission task: the ticket and the body with both
// signatures. It exists only once the pending entry is on disk.
struct OrvexConfirmation {
  Ticket ticket;
  records::SubmitRequestV request;
};

// The idle rule; then a product-token ticket (kind kOrvexRequest, no parameter) for the
// refresh's requests.
// Errors: kLocked; kLoginRequired.
[[nodiscard]] CoreResult<Ticket> orvex_ticket(WalletCore& core);

// Takes the user's transfer input. Checks it and, when every step passes, stores a new draft
// (no challenge yet, expiresAt 0) with a fresh operation id for the trimmed lowercase
// recipient and the amount in base units.
// Returns the ticket, {operationId, recipient (lowercase), amount (base units)} and the
// operation id.
// Errors, the first that applies; nothing changes on any of them: kLocked; kLoginRequired;
// kStorageBlockedReopenRequired; kInvalidOrvexRequest (kind not "private", a group given, or no
// product-token profile held yet); kLegacyTransferPending; kTransferPending (a draft, a pending
// entry, or a history entry that is not final); the codes of parse_decimal_amount with 4
// decimals (kInvalidAmount, "integer out of range", "invalid decimal integer");
// kInvalidRecipient (after trimming Unicode white space and lower-casing the ASCII letters, not
// a canonical non-zero address); kInvalidRecipientChecksum (a recipient written in mixed case that fails
// its EIP-55 checksum); kSelfTransfer (the wallet's own address).
[[nodiscard]]
CoreResult<OrvexPreparation> prepare_orvex_draft(WalletCore& core,
                                                 const records::TransferInput& input);

// Takes the preparation's ticket, the operation id it returned and one poll answer body.
// Returns the draft's view (now ready, with expiresAt in milliseconds) when the answer carries
// a challenge that the signer accepts for this draft at the current second; none when the
// service is not ready yet (nothing changes). A later accepted challenge replaces the held one.
// Errors, in this order; nothing changes on any of them: kLocked, kStaleTicket, kLoginRequired
// (check_ticket); kWrongTicket (not a product-token ticket); kResponseTooLarge,
// kInvalidResponse; kDraftNotFound (no draft, or another id); kInvalidOrvexAssembly (the signer
// refuses the proposal: other chain, token, id or coins, or an expiry not within the next 180
// seconds).
[[nodiscard]]
CoreResult<std::optional<records::DraftView>> accept_orvex_draft_response(
    WalletCore& core, const Ticket& ticket, std::string_view operation_id, std::string_view body);

// Takes the draft id the user confirmed. Signs the ready draft, appends its pending entry
// {id, recipient, amount in base units, createdAt = now, expiresAt = the challenge's} and
// writes "orvex-pending.json".
// Returns the ticket and {signature of the transfer digest, signature of the approval digest}.
// Errors, in this order: kLocked; kLoginRequired; kStorageBlockedReopenRequired;
// kTransferPending (a pending entry exists) -- on these the draft stays. From here on the draft
// is gone whatever happens: kDraftNotFound (no draft, another id, or no challenge yet);
// kDraftExpired (the current second is at or past the challenge's expiry);
// kInvalidOrvexAssembly (the signer refuses or cannot sign); kInvalidTime; kNoWallet or a
// storage code (the file write failed: storage is now blocked, the entry is in the pending list
// but not on disk, and no submission body exists).
[[nodiscard]]
CoreResult<OrvexConfirmation> confirm_orvex_draft(WalletCore& core, std::string_view draft_id);

// Takes a draft id. Drops the draft, with or without a challenge, also while storage is
// blocked. Returns the ticket for the service-side cancel.
// Errors: kLocked; kLoginRequired; kDraftNotFound (no draft or another id; the draft stays).
[[nodiscard]] CoreResult<Ticket> cancel_orvex_draft(WalletCore& core, std::string_view draft_id);

// The submission task's check before it posts: check_ticket, then the kind.
// Errors: kLocked, kStaleTicket, kLoginRequired; kWrongTicket (not a product-token ticket).
[[nodiscard]] CoreStatus check_orvex_ticket(WalletCore& core, const Ticket& ticket);

}  // namespace orvex::core
