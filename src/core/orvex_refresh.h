// The wallet-core side of the product-token refresh: which pending transfers the refresh polls,
// how the service's profile, balance, history and poll answers are checked and merged into the
// product-token state, and when a pending transfer is dropped.
//
// A pending transfer leaves the list when the service reports its operation final: it was
// signed and written here before it left the machine, and until the service says how it ended,
// forgetting it could let the user send the same money twice. The one other way out is a
// transfer the service has never heard of long after its signed approval expired: the service
// can no longer accept that submission, so it can never happen, and keeping it would block
// every later transfer and update for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/ticket.h"
#include "core/wallet_core.h"
#include "records/product.h"

namespace orvex::core {

// The most operations a history answer may list.
inline constexpr std::size_t kMaxHistoryOperations = 100;
// The product-token profile the service must answer: the protocol version the wallet speaks.
inline constexpr std::uint8_t kOrvexProtocol = 1;
// How long after its approval's expiry a pending transfer the service does not know is still
// kept: a margin for clocks that disagree and a submission still on its way.
inline constexpr std::uint64_t kUnknownPendingGraceSeconds = 600;

// Takes a refresh's ticket. Returns the ids of the pending list in list order when the ticket
// still describes the current state (same core, generation and wallet address); otherwise
// none. Applies no idle rule and no session test; cannot fail.
std::vector<std::string> pending_orvex_ids(const WalletCore& core, const Ticket& ticket);

// Takes the refresh's ticket, the id that was polled and the poll's answer body.
// Returns the operation when it passes validate_history_operation for the ticket's wallet and
// is the polled one. Changes nothing.
// Errors, in this order: kLocked, kStaleTicket, kLoginRequired, kWrongTicket (the ticket);
// kResponseTooLarge, kInvalidResponse (the body); the codes of validate_history_operation;
// kOrvexOperationMismatch (an answer for another operation id).
CoreResult<records::OperationV> accept_orvex_operation(WalletCore& core, const Ticket& ticket,
                                                       std::string_view polled_id,
                                                       std::string_view body);

// Takes the refresh's ticket, the answer bodies of the profile, balance and history requests,
// the operations accepted by accept_orvex_operation in the order they were polled, and the
// polled ids the service answered 404 "NOT_FOUND" for.
// Merges the polled operations the history does not list in front of it (the last polled
// first), checks the result, drops the pending entries whose operation it shows final and
// those drop_lapsed_unknown_pending lets go (rewriting "orvex-pending.json", as an empty list
// when none remain), and then holds the new profile, balance and merged history.
// Errors, in this order; nothing changes on any of them except the last: kLocked,
// kStaleTicket, kLoginRequired, kWrongTicket; kResponseTooLarge / kInvalidResponse for the
// profile, then the balance, then the history body; kInvalidOrvexProfile (protocol not 1,
// another chain or token, symbol not "V", decimals not 4, another wallet's address, a balance
// that is not canonical decimal digits, more than 100 history entries); the codes of
// validate_history_operation and kInvalidOrvexHistory (a repeated operation id);
// kOrvexOperationMismatch (a pending entry whose listed operation is not the outgoing transfer
// of its amount to its recipient); kNoWallet or a storage code from rewriting the file -- the
// shortened list then stays in memory (every entry it lost is final), storage is blocked, and
// profile, balance and history are not replaced. Storage blocking does not stop a refresh.
CoreStatus accept_orvex_refresh(WalletCore& core, const Ticket& ticket,
                                std::string_view profile_body, std::string_view balance_body,
                                std::string_view history_body,
                                const std::vector<records::OperationV>& polled,
                                const std::vector<std::string>& not_found);

// Takes an operation as the service reports it and the wallet's address.
// Succeeds when, in this order: the operation id is a canonical lowercase UUID; from and
// recipient are canonical lowercase non-zero addresses; the amount is canonical decimal digits
// below 2^256 and not zero; createdAt and updatedAt are RFC 3339 instants, createdAt not after
// updatedAt; from and recipient differ; an outgoing operation is from the wallet, an incoming
// one is to the wallet and confirmed; a transaction hash, when present, is 64 hexadecimal
// digits of either case after an optional "0x" or "0X"; a confirmed operation has one.
// Errors: kInvalidOrvexHistory; the signer's texts for the amount ("integer out of range",
// "invalid decimal integer") and the times ("invalid timestamp"), unchanged. failureCode is not
// examined.
CoreStatus validate_history_operation(const records::OperationV& operation,
                                      std::string_view wallet_address);

// Takes the pending list and a history. Returns the list, in its order, without every entry
// whose id is the operation id of a history operation in a final status ("confirmed" or
// "failed"). An entry's expiry never drops it. Cannot fail.
std::vector<records::Saved> retain_unsettled_pending(std::vector<records::Saved> pending,
                                                     const std::vector<records::OperationV>& history);

// Takes the pending list, the polled ids the service answered 404 "NOT_FOUND" for, the merged
// history and the wall clock in milliseconds since the Unix epoch. Returns the list, in its
// order, without every entry that the service does not know (its id is among `not_found` and
// no history operation has it) and whose expiresAt lies at least kUnknownPendingGraceSeconds
// before the wall clock's second. A wall clock set back keeps such an entry until it reaches
// that moment again. Cannot fail.
std::vector<records::Saved> drop_lapsed_unknown_pending(
    std::vector<records::Saved> pending, const std::vector<std::string>& not_found,
    const std::vector<records::OperationV>& history, std::int64_t wall_millis);

// True when a record of the older route's journal is not final, the pending list is not empty,
// or an operation of the held history is not final. Applies no idle rule and needs no session:
// after a lock the history is empty and only the journal and the pending list count.
bool has_unfinished_operations(const WalletCore& core);

}  // namespace orvex::core
