/*
 * Checks the service's answers about product-token transfers and folds them into the core.
 * validate_history_operation judges one operation against the wallet's address, and
 * accept_orvex_operation applies that check to a single polled operation. accept_orvex_refresh
 * reads the profile, balance and history bodies, adds polled operations the history lacks, then
 * validates and de-duplicates the result. It also checks that pending transfers are listed as they
 * were signed. Pending entries then shrink through retain_unsettled_pending and
 * drop_lapsed_unknown_pending; the pending file is rewritten only when one was dropped, before
 * profile, balance and history are replaced.
 */
#include "core/orvex_refresh.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/journal_checks.h"
#include "core/orvex_transfer.h"
#include "core/response.h"
#include "records/profile.h"
#include "signer/bytes.h"
#include "signer/canonical.h"

namespace orvex::core {

namespace {

CoreError history_error() { return CoreError(WalletErrorCode::kInvalidOrvexHistory); }

bool is_final_status(records::OperationStatus status) noexcept { return records::is_final(status); }

// Returns the first operation with that id, or nullptr. The pointer points into the vector, so it
// must not be used after the vector changes.
const records::OperationV* find_operation(const std::vector<records::OperationV>& operations,
                                          std::string_view id) {
  auto found = std::find_if(operations.begin(), operations.end(),
                            [&](const records::OperationV& operation) { return operation.operation_id == id; });
  return found == operations.end() ? nullptr : &*found;
}

// Each field must equal the product constants, the core's token address and the ticket's wallet
// address exactly; a single difference refuses the whole refresh.
bool is_expected_profile(const records::ProfileV& profile, const records::Address& token,
                         std::string_view wallet_address) {
  return profile.protocol == kOrvexProtocol && profile.chain_id == kOrvexChainId &&
         profile.token == token && profile.symbol == kOrvexAsset &&
         profile.decimals == kOrvexDecimals && profile.address == wallet_address;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned. A malformed amount or
// timestamp keeps the parser's own error rather than kInvalidOrvexHistory.
CoreStatus validate_history_operation(const records::OperationV& operation,
                                      std::string_view wallet_address) {
  if (!signer::is_canonical_operation_id(operation.operation_id)) {
    return std::unexpected(history_error());
  }
  if (!signer::parse_lowercase_address(operation.from) ||
      !signer::parse_lowercase_address(operation.recipient)) {
    return std::unexpected(history_error());
  }
  auto amount = signer::parse_intent_decimal(operation.amount);
  if (!amount) return std::unexpected(CoreError(amount.error()));
  // A zero amount parses but is refused, so every accepted operation moves a nonzero amount.
  if (amount->is_zero()) return std::unexpected(history_error());
  auto created = signer::parse_rfc3339_millis(operation.created_at);
  if (!created) return std::unexpected(CoreError(created.error()));
  auto updated = signer::parse_rfc3339_millis(operation.updated_at);
  if (!updated) return std::unexpected(CoreError(updated.error()));
  // Equal creation and update times pass; only an update earlier than the creation is refused.
  if (*created > *updated) return std::unexpected(history_error());
  // A transfer from an address to itself is refused, whatever its direction.
  if (operation.from == operation.recipient) return std::unexpected(history_error());
  switch (operation.direction) {
    case records::OperationDirection::kOutgoing:
      if (operation.from != wallet_address) return std::unexpected(history_error());
      break;
    case records::OperationDirection::kIncoming:
      // Coins someone else sent are only the wallet's once they are on chain; an unsettled
      // incoming entry would show money that may never arrive.
      if (operation.recipient != wallet_address ||
          operation.status != records::OperationStatus::kConfirmed) {
        return std::unexpected(history_error());
      }
      break;
    // Any direction other than outgoing or incoming is refused.
    default:
      return std::unexpected(history_error());
  }
  if (operation.transaction_hash.has_value()) {
    std::array<std::uint8_t, 32> hash{};
    // A hash, when present, must decode to exactly 32 bytes.
    if (!signer::hex_decode_exact(*operation.transaction_hash, hash)) {
      return std::unexpected(history_error());
    }
  }
  // A confirmation the user cannot look up on chain is not a confirmation.
  if (operation.status == records::OperationStatus::kConfirmed &&
      !operation.transaction_hash.has_value()) {
    return std::unexpected(history_error());
  }
  return {};
}

// A stale ticket yields an empty list, which looks the same as having no pending transfers.
// Otherwise the ids are copied out in their stored order.
std::vector<std::string> pending_orvex_ids(const WalletCore& core, const Ticket& ticket) {
  std::vector<std::string> ids;
  if (!is_current_ticket(core, ticket)) return ids;
  ids.reserve(core.orvex.pending.size());
  for (const records::Saved& entry : core.orvex.pending) ids.push_back(entry.id);
  return ids;
}

CoreResult<records::OperationV> accept_orvex_operation(WalletCore& core, const Ticket& ticket,
                                                       std::string_view polled_id,
                                                       std::string_view body) {
  if (auto checked = check_orvex_ticket(core, ticket); !checked) {
    return std::unexpected(checked.error());
  }
  auto operation = read_response_body(body, records::parse_operation_v_json);
  if (!operation) return std::unexpected(operation.error());
  if (auto valid = validate_history_operation(*operation, ticket.wallet_address); !valid) {
    return std::unexpected(valid.error());
  }
  // The id match comes after validation, so a malformed body for the polled id is reported as a
  // history error rather than as a mismatch.
  if (operation->operation_id != polled_id) {
    return std::unexpected(CoreError(WalletErrorCode::kOrvexOperationMismatch));
  }
  return std::move(*operation);
}

CoreStatus accept_orvex_refresh(WalletCore& core, const Ticket& ticket,
                                std::string_view profile_body, std::string_view balance_body,
                                std::string_view history_body,
                                const std::vector<records::OperationV>& polled,
                                const std::vector<std::string>& not_found) {
  // The three bodies are read in order, and the first unreadable one decides the error. Nothing in
  // the core changes until the checks below have passed.
  if (auto checked = check_orvex_ticket(core, ticket); !checked) return checked;
  auto profile = read_response_body(profile_body, records::parse_profile_v_json);
  if (!profile) return std::unexpected(profile.error());
  auto balance = read_response_body(balance_body, records::parse_balance_json);
  if (!balance) return std::unexpected(balance.error());
  auto history = read_response_body(history_body, records::parse_history_v_json);
  if (!history) return std::unexpected(history.error());

  const std::string_view wallet = ticket.wallet_address;
  // Only the balance's decimal form is checked, not its value. An oversized history is refused as
  // kInvalidOrvexProfile, just like a wrong profile.
  if (!is_expected_profile(*profile, core.orvex.token_address, wallet) ||
      !signer::parse_intent_decimal(balance->balance) ||
      history->operations.size() > kMaxHistoryOperations) {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidOrvexProfile));
  }

  // A polled transfer the history does not list yet (it may lag behind the operation itself)
  // still has to be seen, and judged, with the rest.
  std::vector<records::OperationV> merged = std::move(history->operations);
  // Each missing polled operation goes to the front, so polled [A, B] with history [C] gives [B,
  // A, C]. A repeated polled id is inserted only once, because the second lookup finds the first
  // copy.
  for (const records::OperationV& operation : polled) {
    if (find_operation(merged, operation.operation_id) == nullptr) {
      merged.insert(merged.begin(), operation);
    }
  }
  // Each entry is validated and then compared with every entry before it, so a duplicate id,
  // whether from the history or a poll, refuses the refresh. The cost is quadratic in the merged
  // size.
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (auto valid = validate_history_operation(merged[i], wallet); !valid) return valid;
    const auto earlier_end = merged.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::any_of(merged.begin(), earlier_end, [&](const records::OperationV& earlier) {
          return earlier.operation_id == merged[i].operation_id;
        })) {
      return std::unexpected(CoreError(WalletErrorCode::kInvalidOrvexHistory));
    }
  }
  // An answer that describes a pending transfer as something other than what was signed here
  // is not believed about its outcome either: the whole refresh is refused.
  for (const records::Saved& entry : core.orvex.pending) {
    // Pending entries the merged list does not mention are skipped here; the lapse rule below
    // judges them.
    const records::OperationV* operation = find_operation(merged, entry.id);
    if (operation == nullptr) continue;
    if (operation->direction != records::OperationDirection::kOutgoing ||
        operation->amount != entry.amount || operation->recipient != entry.recipient) {
      return std::unexpected(CoreError(WalletErrorCode::kOrvexOperationMismatch));
    }
  }

  // Settled entries go first, then lapsed ones. Both filters only remove, so a smaller size means
  // something was dropped, and only then is the pending file written.
  std::vector<records::Saved> retained = drop_lapsed_unknown_pending(
      retain_unsettled_pending(core.orvex.pending, merged), not_found, merged,
      core.clock->wall_millis());
  if (retained.size() < core.orvex.pending.size()) {
    core.orvex.pending = std::move(retained);
    // A failed write returns before profile, balance and history change.
    if (auto written = save_pending_file(core); !written) return written;
  }
  core.orvex.profile = std::move(*profile);
  core.orvex.balance = std::move(balance->balance);
  core.orvex.history = std::move(merged);
  return {};
}

// An entry is removed only when the history lists its id with a final status; a listing that is
// still in progress keeps it.
std::vector<records::Saved> retain_unsettled_pending(std::vector<records::Saved> pending,
                                                     const std::vector<records::OperationV>& history) {
  const auto settled = [&](const records::Saved& entry) {
    return std::any_of(history.begin(), history.end(), [&](const records::OperationV& operation) {
      return operation.operation_id == entry.id && is_final_status(operation.status);
    });
  };
  pending.erase(std::remove_if(pending.begin(), pending.end(), settled), pending.end());
  return pending;
}

// An entry is dropped only when three things hold: its expiry plus kUnknownPendingGraceSeconds has
// passed in whole seconds, the history does not list it, and the poll reported it not found. For
// example, wall_millis 5'999 gives second 5, and the entry lapses once 5 >= expires_at +
// kUnknownPendingGraceSeconds.
std::vector<records::Saved> drop_lapsed_unknown_pending(
    std::vector<records::Saved> pending, const std::vector<std::string>& not_found,
    const std::vector<records::OperationV>& history, std::int64_t wall_millis) {
  // The wall clock is never before the epoch here (the clock reports 0 then), but a negative
  // reading must not turn into a huge unsigned second.
  const std::uint64_t now_second = wall_millis > 0 ? static_cast<std::uint64_t>(wall_millis / 1000) : 0;
  const auto lapsed = [&](const records::Saved& entry) {
    // An expiry this close to the top of the range never lapses rather than wrapping around.
    if (entry.expires_at > std::numeric_limits<std::uint64_t>::max() - kUnknownPendingGraceSeconds) return false;
    if (now_second < entry.expires_at + kUnknownPendingGraceSeconds) return false;
    // A history that lists the operation is the service's word on it, whatever one poll said.
    if (find_operation(history, entry.id) != nullptr) return false;
    return std::find(not_found.begin(), not_found.end(), entry.id) != not_found.end();
  };
  pending.erase(std::remove_if(pending.begin(), pending.end(), lapsed), pending.end());
  return pending;
}

// Checks the journal, then the pending list, then the history. Any unfinished journal record, any
// pending entry or any history operation without a final status makes the result true.
bool has_unfinished_operations(const WalletCore& core) {
  if (journal_has_unfinished_record(core.journal)) return true;
  if (!core.orvex.pending.empty()) return true;
  return std::any_of(core.orvex.history.begin(), core.orvex.history.end(),
                     [](const records::OperationV& operation) {
                       return !is_final_status(operation.status);
                     });
}

}  // namespace orvex::core
