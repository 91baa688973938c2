// The wallet-core side of the product-token refresh: which pending transfers the refresh polls,
// how the service's profile, balance, history and poll answers are checked and merged into the
// product-token state, and when a pending transfer is dropped.
//
// A pending transfer leaves the list only when the service reports its operation final: it was
// signed and written here before it left the machine, and until the service says how it ended,
// forgetting it could let the user send the same money twice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/wallet_core.h"
#include "records/product.h"

namespace orvex::core {

// The most operations a history answer may list.
inline constexpr std::size_t kMaxHistoryOperations = 100;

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

// True when a record of the older route's journal is not final, the pending list is not empty,
// or an operation of the held history is not final. Applies no idle rule and needs no session:
// after a lock the history is empty and only the journal and the pending list count.
bool has_unfinished_operations(const WalletCore& core);

}  // namespace orvex::core
