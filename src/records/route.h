// Records of the older transfer route (native coin and settlement-group tokens): the service's
// prepared transfer and its view of one submitted operation.
//
// The readers judge shape only (keys, JSON types, enum names). Whether addresses, decimal
// texts, the chain id or status transitions make sense is the wallet core's decision after a
// successful read. Both records are also kept inside every journal entry, which is the only
// place their writers serve: neither is ever sent to the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/common.h"
#include "records/json.h"

namespace orvex::records {

// The service's status of an operation. The order is fixed: the wallet core records an
// accepted remote status as the OperationStatus one higher (queued 1 ... failed 5).
enum class RemoteStatus : std::uint8_t {
  kQueued = 0,
  kSubmitted = 1,
  kUnknown = 2,
  kConfirmed = 3,
  kFailed = 4,
};

// The name of a status ("queued", "submitted", "unknown", "confirmed", "failed").
std::string_view remote_status_name(RemoteStatus status) noexcept;
// Matches one of the five names exactly (length, then bytes); none for any other text.
[[nodiscard]] std::optional<RemoteStatus> remote_status_variant_id(std::string_view name) noexcept;

// Reads a status as its name in a JSON string or as the one-key object {"failed": null}.
// Gives the status, or a ReadError for any other name (other case included), value or shape.
// There is no fallback status.
[[nodiscard]] ReadResult<RemoteStatus> read_remote_status(JsonReader& reader);
// Appends the status name as a JSON string.
void write_remote_status(RemoteStatus status, std::string& out);

// The answer to a transfer preparation: the transfer as the service prepared it, checked by
// the wallet core against the user's draft before anything is signed. Amounts, balances,
// nonces, gas and deadlines are decimal texts, never JSON numbers. The optional fields are
// accepted present or absent for both kinds; which ones a kind needs is the wallet core's rule.
struct Prepared {
  TransferKind kind = TransferKind::kNative;
  std::optional<std::string> group_id;
  std::string chain_id;
  std::string from;
  std::string recipient;
  std::string amount;
  std::string balance;
  std::string nonce;
  std::string gas;
  std::string gas_price;
  std::optional<std::string> deadline;   // decimal Unix seconds, private transfers
  std::optional<std::string> forwarder;  // forwarder contract, private transfers
  std::optional<std::string> token;      // token contract, private transfers

  bool operator==(const Prepared&) const = default;
};

// The service's view of one operation: the answer to a submission and to a status request.
struct RemoteOperation {
  std::string operation_id;
  TransferKind kind = TransferKind::kNative;
  std::optional<std::string> group_id;
  std::string from;
  std::string recipient;
  std::string amount;
  RemoteStatus status = RemoteStatus::kQueued;
  std::optional<std::string> transaction_hash;
  std::optional<std::string> pelmora_transaction_id;
  std::optional<std::string> failure_code;
  std::string created_at;  // RFC 3339
  std::string updated_at;  // RFC 3339

  bool operator==(const RemoteOperation&) const = default;
};

// Reads a Prepared in the object form (keys kind, groupId, chainId, from, recipient, amount,
// balance, nonce, gas, gasPrice, deadline, forwarder, token, any order) or the array form
// (exactly 13 elements in that order, null for an absent optional). Gives the record or a
// ReadError for an unknown, repeated or missing key, a wrong JSON type or a wrong length.
[[nodiscard]] ReadResult<Prepared> visit_prepared(JsonReader& reader);
// Appends the object with all 13 keys in declared order; an absent optional is written as null.
void write_prepared(const Prepared& prepared, std::string& out);

// Reads a RemoteOperation in the object form (keys operationId, kind, groupId, from,
// recipient, amount, status, transactionHash, pelmoraTransactionId, failureCode, createdAt,
// updatedAt) or the array form (exactly 12 elements). Errors as for visit_prepared; a status
// outside the five names fails the whole record.
[[nodiscard]] ReadResult<RemoteOperation> visit_remote_operation(JsonReader& reader);
// null gives none; anything else is read by visit_remote_operation.
[[nodiscard]]
ReadResult<std::optional<RemoteOperation>> read_optional_remote_operation(JsonReader& reader);
// Appends the object with all 12 keys in declared order; an absent optional is written as null.
void write_remote_operation(const RemoteOperation& operation, std::string& out);

// Byte entries: the whole answer body, white space around the value allowed and nothing else.
// The caller bounds the size before calling. Give the record or the reader's ReadError.
[[nodiscard]] ReadResult<Prepared> parse_prepared_json(std::string_view bytes);
[[nodiscard]] ReadResult<RemoteOperation> parse_remote_operation_json(std::string_view bytes);

}  // namespace orvex::records
