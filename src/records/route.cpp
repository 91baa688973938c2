/*
 * Reads and writes the older route's records, Prepared and RemoteOperation, and the RemoteStatus
 * enum, through the JsonReader and the string writers of records/json.h. Each record has a field
 * enumeration whose positions index a FieldSpec table; read_record calls the visitor once per
 * field with that index, and a switch routes it to the right reader, while detail::store moves the
 * value into its member or passes the failure on. The writers do not walk these tables: they spell
 * out the same keys in the same order by hand, so the tables and writers must be changed together.
 * The parse_* entries run a visitor over a whole answer body through parse_whole.
 */
#include "records/route.h"

#include <array>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

// Indexed by the underlying value of RemoteStatus, so the order must match the enum (queued 0 ...
// failed 4); read_enum returns a position in this table and remote_status_name reads it back by
// position.
constexpr std::array<std::string_view, 5> kRemoteStatusNames = {
    "queued", "submitted", "unknown", "confirmed", "failed"};

using enum FieldPresence;

// Each enumerator's position is the index of its key in kPreparedFields, and read_record reports
// fields by that index.
enum class PreparedField : std::size_t {
  kKind, kGroupId, kChainId, kFrom, kRecipient, kAmount, kBalance, kNonce, kGas, kGasPrice,
  kDeadline, kForwarder, kToken,
};
// Optional fields may be absent or null and then stay nullopt; a required field that is missing
// fails the read. The test's array form lists its values in this same order.
constexpr FieldSpec kPreparedFields[] = {
    {"kind", kRequired},     {"groupId", kOptional},  {"chainId", kRequired},
    {"from", kRequired},     {"recipient", kRequired}, {"amount", kRequired},
    {"balance", kRequired},  {"nonce", kRequired},    {"gas", kRequired},
    {"gasPrice", kRequired}, {"deadline", kOptional}, {"forwarder", kOptional},
    {"token", kOptional},
};
constexpr RecordShape kPreparedShape{"Prepared", kPreparedFields};
// Checks only the count, so a reordered enum that keeps the same size still compiles; enum and
// table must be kept in step by hand.
static_assert(std::size(kPreparedFields) == std::to_underlying(PreparedField::kToken) + 1);

enum class RemoteOperationField : std::size_t {
  kOperationId, kKind, kGroupId, kFrom, kRecipient, kAmount, kStatus, kTransactionHash,
  kPelmoraTransactionId, kFailureCode, kCreatedAt, kUpdatedAt,
};
constexpr FieldSpec kRemoteOperationFields[] = {
    {"operationId", kRequired},
    {"kind", kRequired},
    {"groupId", kOptional},
    {"from", kRequired},
    {"recipient", kRequired},
    {"amount", kRequired},
    {"status", kRequired},
    {"transactionHash", kOptional},
    {"pelmoraTransactionId", kOptional},
    {"failureCode", kOptional},
    {"createdAt", kRequired},
    {"updatedAt", kRequired},
};
constexpr RecordShape kRemoteOperationShape{"RemoteOperation", kRemoteOperationFields};
static_assert(std::size(kRemoteOperationFields) ==
              std::to_underlying(RemoteOperationField::kUpdatedAt) + 1);

}  // namespace

// Indexes the name table by the enum's value; for example kConfirmed (3) gives "confirmed".
std::string_view remote_status_name(RemoteStatus status) noexcept {
  return kRemoteStatusNames[static_cast<std::size_t>(status)];
}

// Scans all five names with exact comparison, so "Confirmed", "queue" or "confirmed " give none; a
// match at position i becomes RemoteStatus i, which holds only while table and enum share their
// order.
std::optional<RemoteStatus> remote_status_variant_id(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kRemoteStatusNames.size(); ++i) {
    if (kRemoteStatusNames[i] == name) return static_cast<RemoteStatus>(i);
  }
  return std::nullopt;
}

// read_enum gives the matching position in kRemoteStatusNames, which is cast straight back to the
// enum; its ReadError is passed on unchanged.
ReadResult<RemoteStatus> read_remote_status(JsonReader& reader) {
  auto index = reader.read_enum("RemoteStatus", kRemoteStatusNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<RemoteStatus>(*index);
}

// Goes through the same name table as the reader, so any status written here reads back as itself.
void write_remote_status(RemoteStatus status, std::string& out) {
  write_string(out, remote_status_name(status));
}

// p starts default-constructed, so an optional whose key is absent stays nullopt and kind stays
// kNative until its field is read; the first failing field stops read_record and nothing of p is
// returned.
ReadResult<Prepared> visit_prepared(JsonReader& reader) {
  Prepared p;
  auto status = reader.read_record(kPreparedShape, [&](std::size_t field) -> ReadStatus {
    using enum PreparedField;
    switch (static_cast<PreparedField>(field)) {
      case kKind: return detail::store(read_transfer_kind(reader), p.kind);
      case kGroupId: return detail::store(reader.read_optional_string(), p.group_id);
      case kChainId: return detail::store(reader.read_string(), p.chain_id);
      case kFrom: return detail::store(reader.read_string(), p.from);
      case kRecipient: return detail::store(reader.read_string(), p.recipient);
      case kAmount: return detail::store(reader.read_string(), p.amount);
      case kBalance: return detail::store(reader.read_string(), p.balance);
      case kNonce: return detail::store(reader.read_string(), p.nonce);
      case kGas: return detail::store(reader.read_string(), p.gas);
      case kGasPrice: return detail::store(reader.read_string(), p.gas_price);
      case kDeadline: return detail::store(reader.read_optional_string(), p.deadline);
      case kForwarder: return detail::store(reader.read_optional_string(), p.forwarder);
      case kToken: return detail::store(reader.read_optional_string(), p.token);
    }
    // Reached only for an index outside the enum; it turns that into a ReadError instead of
    // leaving the lambda without a result.
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return p;
}

// Keys are written by hand in the order of kPreparedFields, and absent optionals are written as
// null; the tests compare this output byte for byte.
void write_prepared(const Prepared& p, std::string& out) {
  out += '{';
  write_transfer_kind_field(out, "kind", p.kind);
  write_optional_string_field(out, "groupId", p.group_id);
  write_string_field(out, "chainId", p.chain_id);
  write_string_field(out, "from", p.from);
  write_string_field(out, "recipient", p.recipient);
  write_string_field(out, "amount", p.amount);
  write_string_field(out, "balance", p.balance);
  write_string_field(out, "nonce", p.nonce);
  write_string_field(out, "gas", p.gas);
  write_string_field(out, "gasPrice", p.gas_price);
  write_optional_string_field(out, "deadline", p.deadline);
  write_optional_string_field(out, "forwarder", p.forwarder);
  write_optional_string_field(out, "token", p.token);
  out += '}';
}

// Same pattern as visit_prepared, over kRemoteOperationShape; the status is read through
// read_remote_status, so a status outside the five names fails the whole record.
ReadResult<RemoteOperation> visit_remote_operation(JsonReader& reader) {
  RemoteOperation op;
  auto status = reader.read_record(kRemoteOperationShape, [&](std::size_t field) -> ReadStatus {
    using enum RemoteOperationField;
    switch (static_cast<RemoteOperationField>(field)) {
      case kOperationId: return detail::store(reader.read_string(), op.operation_id);
      case kKind: return detail::store(read_transfer_kind(reader), op.kind);
      case kGroupId: return detail::store(reader.read_optional_string(), op.group_id);
      case kFrom: return detail::store(reader.read_string(), op.from);
      case kRecipient: return detail::store(reader.read_string(), op.recipient);
      case kAmount: return detail::store(reader.read_string(), op.amount);
      case kStatus: return detail::store(read_remote_status(reader), op.status);
      case kTransactionHash: return detail::store(reader.read_optional_string(), op.transaction_hash);
      case kPelmoraTransactionId: return detail::store(reader.read_optional_string(), op.pelmora_transaction_id);
      case kFailureCode: return detail::store(reader.read_optional_string(), op.failure_code);
      case kCreatedAt: return detail::store(reader.read_string(), op.created_at);
      case kUpdatedAt: return detail::store(reader.read_string(), op.updated_at);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return op;
}

// read_null answers whether the value is null; when it is, the result is an empty optional, and
// otherwise the value is read as a full RemoteOperation. Text such as "nul" or the string "null"
// fails instead of counting as none.
ReadResult<std::optional<RemoteOperation>> read_optional_remote_operation(JsonReader& reader) {
  auto is_null = reader.read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<RemoteOperation>{};
  auto op = visit_remote_operation(reader);
  if (!op) return std::unexpected(std::move(op.error()));
  return std::optional<RemoteOperation>{std::move(*op)};
}

void write_remote_operation(const RemoteOperation& op, std::string& out) {
  out += '{';
  write_string_field(out, "operationId", op.operation_id);
  write_transfer_kind_field(out, "kind", op.kind);
  write_optional_string_field(out, "groupId", op.group_id);
  write_string_field(out, "from", op.from);
  write_string_field(out, "recipient", op.recipient);
  write_string_field(out, "amount", op.amount);
  // The status has no field helper, so the key is opened with begin_member and its value then
  // appended by write_remote_status.
  begin_member(out, "status");
  write_remote_status(op.status, out);
  write_optional_string_field(out, "transactionHash", op.transaction_hash);
  write_optional_string_field(out, "pelmoraTransactionId", op.pelmora_transaction_id);
  write_optional_string_field(out, "failureCode", op.failure_code);
  write_string_field(out, "createdAt", op.created_at);
  write_string_field(out, "updatedAt", op.updated_at);
  out += '}';
}

// parse_whole takes the whole body and fails if anything but white space follows the value.
ReadResult<Prepared> parse_prepared_json(std::string_view bytes) {
  return parse_whole<Prepared>(bytes, visit_prepared);
}

ReadResult<RemoteOperation> parse_remote_operation_json(std::string_view bytes) {
  return parse_whole<RemoteOperation>(bytes, visit_remote_operation);
}

}  // namespace orvex::records
