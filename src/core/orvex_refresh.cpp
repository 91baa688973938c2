#include "core/orvex_refresh.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/journal_checks.h"
#include "signer/bytes.h"
#include "signer/canonical.h"

namespace orvex::core {

namespace {

CoreError history_error() { return CoreError(WalletErrorCode::kInvalidOrvexHistory); }

bool is_final_status(records::OperationStatus status) noexcept { return records::is_final(status); }

}  // namespace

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
  if (amount->is_zero()) return std::unexpected(history_error());
  auto created = signer::parse_rfc3339_millis(operation.created_at);
  if (!created) return std::unexpected(CoreError(created.error()));
  auto updated = signer::parse_rfc3339_millis(operation.updated_at);
  if (!updated) return std::unexpected(CoreError(updated.error()));
  if (*created > *updated) return std::unexpected(history_error());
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
    default:
      return std::unexpected(history_error());
  }
  if (operation.transaction_hash.has_value()) {
    std::array<std::uint8_t, 32> hash{};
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

bool has_unfinished_operations(const WalletCore& core) {
  if (journal_has_unfinished_record(core.journal)) return true;
  if (!core.orvex.pending.empty()) return true;
  return std::any_of(core.orvex.history.begin(), core.orvex.history.end(),
                     [](const records::OperationV& operation) {
                       return !is_final_status(operation.status);
                     });
}

}  // namespace orvex::core
