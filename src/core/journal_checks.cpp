/*
 * Validates the older route's journal records before they are trusted. validate_journal_records
 * walks them in order: it rejects non-canonical or repeated operation and draft ids, then checks
 * each record's prepared transfer against the transfer its view shows (check_prepared, then a
 * private- or native-specific check), the view's amount, asset and group name, the stored signed
 * submission, and the remote answer through check_remote_operation. The first failing check's
 * error is returned, either a WalletErrorCode or a signer parser's or verifier's error passed on
 * unchanged. Only one unfinished record is allowed per kind and group.
 */
#include "core/journal_checks.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/validation.h"
#include "core/wallet_core.h"
#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/native.h"
#include "signer/private_request.h"

namespace orvex::core {

namespace {

using records::OperationStatus;
using records::TransferKind;

// Compared as text, so prepared.gas must be exactly this canonical decimal for its kind.
constexpr std::string_view kPrivateGasText = "500000";
constexpr std::string_view kNativeGasText = "21000";
constexpr std::uint64_t kDeadlineLimit = std::uint64_t{1} << 48;  // the forwarder's uint48
// Asset codes of the view: the network's currency, and the settlement groups' token.
constexpr std::string_view kNativeAssetCode = "ZRN";
constexpr std::string_view kPrivateAssetCode = "ZRP";
// Both older-route assets have 18 decimals.
constexpr std::uint8_t kJournalAmountDecimals = 18;

CoreError code(WalletErrorCode value) { return CoreError(value); }

// Wrapping in std::unexpected lets the same value convert to any CoreResult or CoreStatus.
std::unexpected<CoreError> fail(CoreError error) { return std::unexpected(error); }

// Every submission body has an operation_id, so a generic lambda reads it whichever alternative is
// held; the reference points into the submission.
const std::string& submission_operation_id(const records::Submission& submission) {
  return std::visit([](const auto& body) -> const std::string& { return body.operation_id; },
                    submission);
}

[[nodiscard]] bool is_final_remote(records::RemoteStatus status) {
  return status == records::RemoteStatus::kConfirmed || status == records::RemoteStatus::kFailed;
}

// The record status that stands for a remote status: one higher.
OperationStatus record_status_of(records::RemoteStatus status) {
  // Correct only while OperationStatus lists the remote statuses in RemoteStatus's order, offset
  // by one; e.g. remote value 2 maps to record value 3.
  return static_cast<OperationStatus>(static_cast<std::uint8_t>(status) + 1);
}

// A value below `limit`, read from canonical decimal text; the signer's text when unreadable.
[[nodiscard]] CoreResult<bool> decimal_below(std::string_view text, std::uint64_t limit) {
  auto value = signer::parse_intent_decimal(text);
  if (!value) return fail(value.error());
  return *value < signer::U256::from_u64(limit);
}

[[nodiscard]]
CoreStatus check_private_prepared(const records::Prepared& prepared,
                                  const std::optional<records::Group>& group) {
  const auto mismatch = fail(code(WalletErrorCode::kPrepareMismatch));
  // A private transfer needs both a group and a group id; every field must then match that group,
  // and the recipient must be on its allowed list and must not be the forwarder.
  if (!group.has_value() || !prepared.group_id.has_value()) return mismatch;
  if (*prepared.group_id != group->id || prepared.token != group->token ||
      prepared.forwarder != group->forwarder || prepared.recipient == group->forwarder ||
      !is_recipient_allowed(group->recipients, prepared.recipient) ||
      prepared.gas != kPrivateGasText) {
    return mismatch;
  }
  // A missing deadline and one at or above 2^48 both give kInvalidDeadline; unreadable deadline
  // text gives the parser's own error.
  if (!prepared.deadline.has_value()) return fail(code(WalletErrorCode::kInvalidDeadline));
  auto below = decimal_below(*prepared.deadline, kDeadlineLimit);
  if (!below) return fail(below.error());
  if (!*below) return fail(code(WalletErrorCode::kInvalidDeadline));
  return {};
}

[[nodiscard]]
CoreStatus check_native_prepared(const records::Prepared& prepared,
                                 const std::optional<records::Group>& group) {
  const auto mismatch = fail(code(WalletErrorCode::kPrepareMismatch));
  // A native transfer carries none of the group fields: any group, group id, deadline, token or
  // forwarder is a mismatch.
  if (group.has_value() || prepared.group_id.has_value() || prepared.deadline.has_value() ||
      prepared.token.has_value() || prepared.forwarder.has_value() ||
      prepared.gas != kNativeGasText) {
    return mismatch;
  }
  // A legacy transaction's nonce is a 64-bit value.
  auto nonce = signer::parse_intent_decimal(prepared.nonce);
  if (!nonce) return fail(nonce.error());
  if (*nonce > signer::U256::from_u64(UINT64_MAX)) return mismatch;
  return {};
}

// A receipt id of a private operation, when present, is a non-empty valid label.
[[nodiscard]] bool receipt_id_fits(const records::RemoteOperation& remote) {
  return !remote.pelmora_transaction_id.has_value() ||
         (!remote.pelmora_transaction_id->empty() && is_valid_label(*remote.pelmora_transaction_id));
}

[[nodiscard]] CoreStatus check_submission(const records::Record& record, std::string_view owner) {
  const auto mismatch = fail(code(WalletErrorCode::kJournalMismatch));
  const records::Prepared& prepared = record.prepared;
  // A private body requires a private prepared record with the body's group id, no expected hash
  // and a stored group; the signed request is verified against signing inputs rebuilt from those,
  // with owner as signer.
  if (const auto* body = std::get_if<records::PrivateBody>(&record.submission)) {
    if (prepared.kind != TransferKind::kPrivate || !prepared.group_id.has_value() ||
        *prepared.group_id != body->group_id || record.expected_hash.has_value() ||
        !record.group.has_value()) {
      return mismatch;
    }
    auto [profile, intent] = build_private_signing_inputs(prepared, *record.group);
    if (auto verified = signer::verify_private_payload(body->request, profile, intent, owner);
        !verified) {
      return fail(verified.error());
    }
    return {};
  }
  // A native record needs an expected hash, which with the raw transaction is verified against
  // owner, recipient, amount and nonce.
  const auto& body = std::get<records::NativeBody>(record.submission);
  if (prepared.kind != TransferKind::kNative || !record.expected_hash.has_value()) {
    return mismatch;
  }
  const signer::SignedNativeTransfer stored{body.raw_transaction, *record.expected_hash};
  if (auto verified = signer::verify_native_payload(stored, owner, prepared.recipient,
                                                    prepared.amount, prepared.nonce);
      !verified) {
    return fail(verified.error());
  }
  return {};
}

[[nodiscard]] CoreStatus check_status(const records::Record& record) {
  const auto mismatch = fail(code(WalletErrorCode::kJournalMismatch));
  if (record.remote.has_value()) {
    if (auto checked = check_remote_operation(*record.remote, record); !checked) return checked;
    const OperationStatus remote_status = record_status_of(record.remote->status);
    // "unknown" is what the wallet records when it lost track of an answer; a final answer,
    // however, must have been recorded as exactly that outcome.
    const bool fits = is_final_remote(record.remote->status)
                          ? record.status == remote_status
                          : record.status == OperationStatus::kUnknown ||
                                record.status == remote_status;
    if (!fits) return mismatch;
    return {};
  }
  if (record.status != OperationStatus::kSaved && record.status != OperationStatus::kUnknown) {
    return mismatch;
  }
  return {};
}

}  // namespace

CoreStatus validate_journal_records(const std::vector<records::Record>& records,
                                    std::string_view owner) {
  std::unordered_set<std::string_view> operation_ids;
  std::unordered_set<std::string_view> draft_ids;
  std::set<std::pair<TransferKind, std::optional<std::string>>> unfinished_streams;
  // Malformed or repeated ids are kJournalCorrupt; content that contradicts itself or the owner is
  // kJournalMismatch.
  const auto corrupt = fail(code(WalletErrorCode::kJournalCorrupt));
  const auto mismatch = fail(code(WalletErrorCode::kJournalMismatch));

  for (const records::Record& record : records) {
    const std::string& operation_id = submission_operation_id(record.submission);
    // insert().second is false for an id already seen; operation ids and draft ids live in
    // separate sets, so only repeats within one kind of id fail.
    if (!signer::is_canonical_operation_id(operation_id) ||
        !operation_ids.insert(operation_id).second) {
      return corrupt;
    }
    const std::string& draft_id = record.view.draft_id;
    if (!signer::is_canonical_operation_id(draft_id) || !draft_ids.insert(draft_id).second) {
      return corrupt;
    }

    // The view supplies the requested transfer, so the prepared record must agree with what the
    // view shows.
    const RequestedTransfer requested{record.view.recipient, record.view.amount_base_units,
                                      record.view.group_id, record.view.kind};
    if (auto checked = check_prepared(record.prepared, requested, record.group, owner); !checked) {
      return checked;
    }

    // With 18 decimals, a view amount of 1.5 must come with a prepared amount of
    // 1500000000000000000, and the view text must already be in normalised form.
    auto amount = parse_decimal_amount(record.view.amount, kJournalAmountDecimals);
    if (!amount) return fail(amount.error());
    if (amount->base_units != record.prepared.amount || amount->normalised != record.view.amount) {
      return mismatch;
    }

    const std::string_view asset =
        record.prepared.kind == TransferKind::kPrivate ? kPrivateAssetCode : kNativeAssetCode;
    if (record.view.asset != asset) return mismatch;

    if (record.view.group_name.has_value() != record.group.has_value() ||
        (record.group.has_value() && *record.view.group_name != record.group->name)) {
      return mismatch;
    }
    if (record.group.has_value()) {
      if (auto checked = validate_group(*record.group); !checked) return checked;
    }

    if (auto checked = check_submission(record, owner); !checked) return checked;
    if (auto checked = check_status(record); !checked) return checked;

    // Only unfinished records take a slot: a second unfinished record with the same kind and group
    // id fails, while finished records may share a stream.
    if (!records::is_final(record.status) &&
        !unfinished_streams.emplace(record.prepared.kind, record.prepared.group_id).second) {
      return fail(code(WalletErrorCode::kJournalStreamConflict));
    }
  }
  return {};
}

CoreStatus check_prepared(const records::Prepared& prepared, const RequestedTransfer& requested,
                          const std::optional<records::Group>& group, std::string_view owner) {
  const auto mismatch = fail(code(WalletErrorCode::kPrepareMismatch));
  // Checks common to both kinds come first, so a field mismatch is reported before any parse error
  // in balance, amount, addresses or nonce.
  if (prepared.kind != requested.kind || prepared.group_id != requested.group_id ||
      prepared.chain_id != signer::kOrvexChainIdText || prepared.from != owner ||
      prepared.recipient != requested.recipient || prepared.amount != requested.amount ||
      prepared.gas_price != "0") {
    return mismatch;
  }
  auto balance = signer::parse_intent_decimal(prepared.balance);
  if (!balance) return fail(balance.error());
  auto amount = signer::parse_intent_decimal(prepared.amount);
  if (!amount) return fail(amount.error());
  // e.g. balance "5" with amount "6" is a mismatch; equal values pass.
  if (*balance < *amount) return mismatch;
  for (std::string_view address : {owner, std::string_view(prepared.recipient)}) {
    if (auto parsed = signer::parse_lowercase_address(address); !parsed) {
      return fail(parsed.error());
    }
  }
  if (amount->is_zero()) return fail(code(WalletErrorCode::kInvalidAmount));
  // Here the nonce only has to be readable; check_native_prepared adds the 64-bit limit.
  if (auto nonce = signer::parse_intent_decimal(prepared.nonce); !nonce) {
    return fail(nonce.error());
  }
  return prepared.kind == TransferKind::kPrivate ? check_private_prepared(prepared, group)
                                                 : check_native_prepared(prepared, group);
}

CoreStatus check_remote_operation(const records::RemoteOperation& remote,
                                  const records::Record& record) {
  const auto mismatch = fail(code(WalletErrorCode::kOperationMismatch));
  const records::Prepared& prepared = record.prepared;
  // The remote answer must describe this operation: the submission's id and the prepared kind,
  // group, sender, recipient and amount.
  if (remote.operation_id != submission_operation_id(record.submission) ||
      remote.kind != prepared.kind || remote.group_id != prepared.group_id ||
      remote.from != prepared.from || remote.recipient != prepared.recipient ||
      remote.amount != prepared.amount) {
    return mismatch;
  }
  const bool native = prepared.kind == TransferKind::kNative;
  const bool final = is_final_remote(remote.status);
  if (remote.transaction_hash.has_value()) {
    if (auto hash = signer::parse_lowercase_group_id(*remote.transaction_hash); !hash) {
      return fail(hash.error());
    }
    if (native && record.expected_hash != remote.transaction_hash) {
      return fail(code(WalletErrorCode::kHashMismatch));
    }
  } else if (native && final && record.expected_hash.has_value()) {
    return fail(code(WalletErrorCode::kHashMismatch));
  }
  // A native transfer is identified by its hash alone; a receipt id belongs to private ones.
  if (native ? remote.pelmora_transaction_id.has_value() : !receipt_id_fits(remote)) {
    return mismatch;
  }
  if (remote.failure_code.has_value() && !is_valid_label(*remote.failure_code)) return mismatch;
  // A private answer may lack a receipt id until it is confirmed or failed.
  if (!native && final && !remote.pelmora_transaction_id.has_value()) {
    return fail(code(WalletErrorCode::kMissingReceiptId));
  }
  auto updated = signer::parse_rfc3339_millis(remote.updated_at);
  if (!updated) return fail(updated.error());
  auto created = signer::parse_rfc3339_millis(remote.created_at);
  if (!created) return fail(created.error());
  // Equal instants pass; only an update before creation fails.
  if (*updated < *created) return fail(code(WalletErrorCode::kInvalidTimestamp));
  return {};
}

bool journal_has_unfinished_record(const std::vector<records::Record>& records) noexcept {
  return std::any_of(records.begin(), records.end(),
                     [](const records::Record& record) { return !records::is_final(record.status); });
}

}  // namespace orvex::core
