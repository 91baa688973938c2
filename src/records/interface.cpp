/*
 * Writes the records the shell hands to the embedded interface as compact JSON, and reads the
 * transfer input the interface sends back. Each writer takes its keys from a constant array in
 * written order and appends members to the caller's buffer, nesting by calling the writer below
 * it: the wallet-state event writes the wallet view, which writes its operations and the product
 * section. Reading goes the other way: read_transfer_input picks the object reader or the array
 * reader, and both send each field through read_transfer_input_field. Every failure becomes a
 * ReadError whose message, for example, names the type found and the type expected.
 */
#include "records/interface.h"

#include <array>
#include <cassert>
#include <expected>
#include <type_traits>
#include <utility>

#include "records/record_io.h"
#include "records/utf8.h"

namespace orvex::records {
namespace {

// Key lists in written order; every writer below takes its keys from here.
constexpr std::array<std::string_view, 4> kSnapshotKeys{"revision", "wallet", "lastSyncAt", "syncError"};
// write_status_snapshot uses these keys by position, k[0] through k[11], so the order here is the
// order of the written view.
constexpr std::array<std::string_view, 12> kWalletViewKeys{
    "hasWallet", "backupRequired", "address",    "locked",     "authenticated",  "sessionExpiresAt",
    "network",   "profile",        "balances",   "operations", "storageBlocked", "orvex"};
constexpr std::array<std::string_view, 6> kOperationViewKeys{
    "operationId", "transfer", "status", "transactionHash", "pelmoraTransactionId", "failureCode"};
constexpr std::array<std::string_view, 5> kOrvexViewKeys{"enabled", "ready", "balance", "operations",
                                                         "legacyPending"};
constexpr std::array<std::string_view, 2> kPrepareReplyKeys{"state", "draft"};
constexpr std::string_view kErrorCodeKey = "code";

// TransferInput in declared order; also the element order of its array form.
enum class TransferInputField : std::size_t { kKind, kGroupId, kRecipient, kAmount };
// The position is both the element index of the array form and the object reader's seen slot: kind
// 0, groupId 1, recipient 2, amount 3.
constexpr std::array<std::string_view, 4> kTransferInputKeys{"kind", "groupId", "recipient", "amount"};
// Adding a TransferInputField value without its key, or a key without its value, stops the build
// here.
static_assert(kTransferInputKeys.size() == std::to_underlying(TransferInputField::kAmount) + 1);

// The key of one TransferInput field.
constexpr std::string_view transfer_input_key(TransferInputField field) {
  return kTransferInputKeys[std::to_underlying(field)];
}
// Only a reservation hint: appending grows the buffer past it, and even a snapshot without a
// session is longer than this.
constexpr std::size_t kInitialCapacity = 128;

// Names the found type in error messages. Signed and unsigned integers share one name, and any
// other kind falls to "value".
std::string_view json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "floating point";
    default: return "value";
  }
}

ReadError input_error(std::string text) { return ReadError{std::move(text)}; }

// For an amount of 1.5 the message reads "invalid type: floating point, expected a string".
ReadError wrong_type(const nlohmann::json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += json_type_name(value);
  text += ", expected ";
  text += expected;
  return input_error(std::move(text));
}

// A non-string value fails before the UTF-8 check runs. On success a copy of the text is returned.
[[nodiscard]] ReadResult<std::string> text_value(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  // A value built in memory rather than parsed need not be UTF-8; every text the program
  // writes must be.
  if (!is_valid_utf8(text)) return std::unexpected(input_error("invalid UTF-8 in a string"));
  return text;
}

[[nodiscard]]
ReadResult<std::optional<std::string>> optional_text_value(const nlohmann::json& value) {
  // JSON null gives an empty optional. Any other value must pass the same string and UTF-8 checks
  // as a required text.
  if (value.is_null()) return std::optional<std::string>{};
  auto text = text_value(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

ReadError unknown_kind() {
  return input_error("unknown variant, expected `native` or `private` (variant identifier of TransferKind)");
}

// Accepts the bare variant name, "native", or the one-member map form whose value is null,
// {"native":null}. Both give the same TransferKind.
[[nodiscard]] ReadResult<TransferKind> kind_value(const nlohmann::json& value) {
  if (value.is_string()) {
    auto kind = transfer_kind_variant_id(value.get_ref<const std::string&>());
    if (!kind) return std::unexpected(unknown_kind());
    return *kind;
  }
  if (value.is_object()) {
    // Both {} and {"native":null,"private":null} fail here, before any key is looked at.
    if (value.size() != 1) return std::unexpected(input_error("invalid enum form, expected a map with one key"));
    const auto member = value.begin();
    auto kind = transfer_kind_variant_id(member.key());
    if (!kind) return std::unexpected(unknown_kind());
    // The key may be valid and {"native":1} still fails, reporting an integer where null was
    // expected.
    if (!member.value().is_null()) return std::unexpected(wrong_type(member.value(), "null"));
    return *kind;
  }
  return std::unexpected(wrong_type(value, "variant identifier of TransferKind"));
}

[[nodiscard]]
ReadStatus read_transfer_input_field(std::size_t index, const nlohmann::json& value, TransferInput& input) {
  using enum TransferInputField;
  // The index comes from the caller's position in kTransferInputKeys, so it lies within
  // kKind..kAmount.
  switch (static_cast<TransferInputField>(index)) {
    case kKind: return detail::store(kind_value(value), input.kind);
    case kGroupId: return detail::store(optional_text_value(value), input.group_id);
    case kRecipient: return detail::store(text_value(value), input.recipient);
    case kAmount: return detail::store(text_value(value), input.amount);
  }
  // Reached only if the index falls outside the four enumerators.
  return std::unexpected(input_error("unreachable field"));
}

// A three-element array gives "invalid length 3, expected struct TransferInput with 4 elements".
ReadError transfer_input_length(std::size_t length) {
  return input_error("invalid length " + std::to_string(length) +
                     ", expected struct TransferInput with 4 elements");
}

// An integer member written as null when absent: the last sync time (unsigned) and the
// session expiry (signed).
template <class Integer>
void write_optional_integer_field(std::string& out, std::string_view key, const std::optional<Integer>& value) {
  begin_member(out, key);
  // The branch on presence runs at run time, while the signed or unsigned writer is chosen at
  // compile time from Integer. So a session expiry of -5 is written as -5, and a last sync time is
  // written as an unsigned number.
  if (!value) {
    write_null(out);
  } else if constexpr (std::is_signed_v<Integer>) {
    write_i64(out, *value);
  } else {
    write_u64(out, *value);
  }
}

}  // namespace

void write_operation(const OperationView& operation, std::string& out) {
  // Members follow kOperationViewKeys order. The three optional texts are written as null when
  // absent.
  const auto& k = kOperationViewKeys;
  out.push_back('{');
  write_string_field(out, k[0], operation.operation_id);
  begin_member(out, k[1]);
  write_draft_view(operation.transfer, out);
  begin_member(out, k[2]);
  write_operation_status(operation.status, out);
  write_optional_string_field(out, k[3], operation.transaction_hash);
  write_optional_string_field(out, k[4], operation.pelmora_transaction_id);
  write_optional_string_field(out, k[5], operation.failure_code);
  out.push_back('}');
}

void write_orvex_section(const OrvexView& orvex, std::string& out) {
  const auto& k = kOrvexViewKeys;
  out.push_back('{');
  write_bool_field(out, k[0], orvex.enabled);
  write_bool_field(out, k[1], orvex.ready);
  write_optional_string_field(out, k[2], orvex.balance);
  begin_member(out, k[3]);
  // Product-token operations go through write_operation_v, while the older route's entries in
  // write_status_snapshot go through write_operation.
  detail::write_array(orvex.operations, out, write_operation_v);
  write_bool_field(out, k[4], orvex.legacy_pending);
  out.push_back('}');
}

// Writes all twelve members in kWalletViewKeys order and nests the product section last through
// write_orvex_section.
void write_status_snapshot(const WalletView& view, std::string& out) {
  const auto& k = kWalletViewKeys;
  out.push_back('{');
  write_bool_field(out, k[0], view.has_wallet);
  write_bool_field(out, k[1], view.backup_required);
  write_optional_string_field(out, k[2], view.address);
  write_bool_field(out, k[3], view.locked);
  write_bool_field(out, k[4], view.authenticated);
  // Milliseconds as a signed integer, or null without a session.
  write_optional_integer_field(out, k[5], view.session_expires_at);
  write_network_field(out, k[6], view.network);
  write_profile_entry(out, k[7], view.profile);
  write_balances_entry(out, k[8], view.balances);
  begin_member(out, k[9]);
  detail::write_array(view.operations, out, write_operation);
  write_bool_field(out, k[10], view.storage_blocked);
  begin_member(out, k[11]);
  write_orvex_section(view.orvex, out);
  out.push_back('}');
}

void write_wallet_state_event(const WalletSnapshot& snapshot, std::string& out) {
  // The revision is written unsigned, so its maximum appears as all 20 digits.
  const auto& k = kSnapshotKeys;
  out.push_back('{');
  write_u64_field(out, k[0], snapshot.revision);
  begin_member(out, k[1]);
  write_status_snapshot(snapshot.wallet, out);
  write_optional_integer_field(out, k[2], snapshot.last_sync_at);
  write_optional_string_field(out, k[3], snapshot.sync_error);
  out.push_back('}');
}

void write_transfer_input(const TransferInput& input, std::string& out) {
  using enum TransferInputField;
  out.push_back('{');
  // Keys come through transfer_input_key, so the written names match the ones the readers accept.
  write_transfer_kind_field(out, transfer_input_key(kKind), input.kind);
  // A transfer without a group carries no groupId key at all: this body is the one record
  // where absence is not written as null.
  if (input.group_id) write_string_field(out, transfer_input_key(kGroupId), *input.group_id);
  write_string_field(out, transfer_input_key(kRecipient), input.recipient);
  write_string_field(out, transfer_input_key(kAmount), input.amount);
  out.push_back('}');
}

// Takes the snapshot by value and writes it into a new buffer reserved to kInitialCapacity.
std::string wallet_state_event_bytes(WalletSnapshot snapshot) {
  std::string out;
  out.reserve(kInitialCapacity);
  write_wallet_state_event(snapshot, out);
  // Every text in a snapshot comes from a validated read or the program's own ASCII.
  assert(is_valid_utf8(out));
  return out;
}

// Wraps the state event and the draft view as two members of one object, state first.
std::string write_state_and_draft(PrepareReply reply) {
  std::string out;
  out.reserve(kInitialCapacity);
  out.push_back('{');
  begin_member(out, kPrepareReplyKeys[0]);
  write_wallet_state_event(reply.state, out);
  begin_member(out, kPrepareReplyKeys[1]);
  write_draft_view(reply.draft, out);
  out.push_back('}');
  assert(is_valid_utf8(out));
  return out;
}

nlohmann::json error_code_value(std::string_view code) {
  // The value is serialised later by the shell, which would throw on text that is not UTF-8;
  // codes are the program's own ASCII, so this only guards against a programming error.
  assert(is_valid_utf8(code));
  // Built as an object with one member, so dump() gives {"code":<code>} with the code as a JSON
  // string.
  nlohmann::json value = nlohmann::json::object();
  value[std::string(kErrorCodeKey)] = std::string(code);
  return value;
}

CommandError command_error(std::string_view code) { return CommandError{error_code_value(code)}; }

ReadResult<TransferInput> read_transfer_input_object(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "struct TransferInput"));
  TransferInput input;
  // One flag per key in kTransferInputKeys order. The loop after the members uses them to find
  // required keys that never appeared.
  std::array<bool, kTransferInputKeys.size()> seen{};
  // The parsed object visits its members sorted by key and holds each key once (the last of
  // repeated keys in the text), so a repeat cannot be seen here.
  for (const auto& [key, member] : value.items()) {
    std::size_t index = 0;
    while (index < kTransferInputKeys.size() && kTransferInputKeys[index] != key) ++index;
    if (index == kTransferInputKeys.size()) {
      return std::unexpected(
          input_error("unknown field, expected one of `kind`, `groupId`, `recipient`, `amount`"));
    }
    seen[index] = true;
    // Members arrive in key order (amount, groupId, kind, recipient), and the first field that
    // fails ends the read with its error.
    if (auto status = read_transfer_input_field(index, member, input); !status) {
      return std::unexpected(std::move(status.error()));
    }
  }
  // For {"kind":"native","amount":"1.5"} the flags are true, false, false, true. groupId is
  // skipped, and the check stops at recipient with "missing field `recipient`".
  for (std::size_t index = 0; index < kTransferInputKeys.size(); ++index) {
    // groupId may be absent
    if (static_cast<TransferInputField>(index) == TransferInputField::kGroupId || seen[index]) continue;
    return std::unexpected(input_error("missing field `" + std::string(kTransferInputKeys[index]) + "`"));
  }
  return input;
}

ReadResult<TransferInput> read_transfer_input_array(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(wrong_type(value, "struct TransferInput"));
  // The count is checked before any element, so a five-element array fails on its length even when
  // its first four elements are valid.
  if (value.size() != kTransferInputKeys.size()) {
    return std::unexpected(transfer_input_length(value.size()));
  }
  TransferInput input;
  // Elements are read in declared order. groupId must be given as null or text, since the array
  // form has no way to leave it out.
  for (std::size_t index = 0; index < kTransferInputKeys.size(); ++index) {
    if (auto status = read_transfer_input_field(index, value[index], input); !status) {
      return std::unexpected(std::move(status.error()));
    }
  }
  return input;
}

// The shape alone picks the reader. A string, number, boolean or null fails with the expected
// struct named.
ReadResult<TransferInput> read_transfer_input(const nlohmann::json& value) {
  if (value.is_object()) return read_transfer_input_object(value);
  if (value.is_array()) return read_transfer_input_array(value);
  return std::unexpected(wrong_type(value, "struct TransferInput"));
}

}  // namespace orvex::records
