/*
 * Reads and writes the product-token records as JSON, driven by one field table per record. Each
 * record has an enum and a FieldSpec array in the same order, and a static_assert ties their
 * counts together. A reader hands its RecordShape to JsonReader::read_record, whose callback
 * receives a field's position. The switch casts that position to the record's enum to choose what
 * to read and which member to store it in. The writers take key text from the same shapes, so both
 * directions spell keys alike, and emit members in declared order.
 */
#include "records/product.h"

#include <array>
#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

using detail::key;

// The position in this table is the enum value: outgoing at 0, incoming at 1. Both the cast in
// read_operation_direction and the lookup in operation_direction_name depend on this order.
constexpr std::array<std::string_view, 2> kDirectionNames{"outgoing", "incoming"};

enum class OperationVField : std::size_t {
  kOperationId, kStatus, kDirection, kFrom, kRecipient, kAmount, kCreatedAt, kUpdatedAt,
  kTransactionHash, kFailureCode,
};
// Only the last two fields are optional. Specs given with a key alone are required, so a missing
// operationId or updatedAt fails the read.
constexpr FieldSpec kOperationVFields[] = {
    {"operationId"}, {"status"},    {"direction"}, {"from"},
    {"recipient"},   {"amount"},    {"createdAt"}, {"updatedAt"},
    {"transactionHash", FieldPresence::kOptional}, {"failureCode", FieldPresence::kOptional}};
constexpr RecordShape kOperationVShape{"OperationV", kOperationVFields};
// Fails the build if a field is added to the enum or to the spec array but not to both.
static_assert(std::size(kOperationVFields) ==
              std::to_underlying(OperationVField::kFailureCode) + 1);

enum class SavedField : std::size_t { kId, kRecipient, kAmount, kCreatedAt, kExpiresAt };
constexpr FieldSpec kSavedFields[] = {{"id"}, {"recipient"}, {"amount"}, {"createdAt"}, {"expiresAt"}};
constexpr RecordShape kSavedShape{"Saved", kSavedFields};
static_assert(std::size(kSavedFields) == std::to_underlying(SavedField::kExpiresAt) + 1);

// JournalV is the whole pending file: token, address, and the pending list.
enum class JournalVField : std::size_t { kToken, kAddress, kPending };
constexpr FieldSpec kJournalVFields[] = {{"token"}, {"address"}, {"pending"}};
constexpr RecordShape kJournalVShape{"JournalV", kJournalVFields};
static_assert(std::size(kJournalVFields) == std::to_underlying(JournalVField::kPending) + 1);

enum class ProfileVField : std::size_t {
  kProtocol, kChainId, kToken, kSymbol, kDecimals, kAddress,
};
// protocol and decimals are read as 0..255 and chainId as a 64-bit integer, all unquoted numbers.
constexpr FieldSpec kProfileVFields[] = {{"protocol"}, {"chainId"},  {"token"},
                                         {"symbol"},   {"decimals"}, {"address"}};
constexpr RecordShape kProfileVShape{"ProfileV", kProfileVFields};
static_assert(std::size(kProfileVFields) == std::to_underlying(ProfileVField::kAddress) + 1);

enum class ChallengeVField : std::size_t { kChallenge };
// The single field is optional, so `{}` is accepted and leaves the challenge empty, the same as an
// explicit null.
constexpr FieldSpec kChallengeVFields[] = {{"challenge", FieldPresence::kOptional}};
constexpr RecordShape kChallengeVShape{"ChallengeV", kChallengeVFields};
static_assert(std::size(kChallengeVFields) == std::to_underlying(ChallengeVField::kChallenge) + 1);

enum class HistoryVField : std::size_t { kOperations };
// Required: a history without the operations key fails.
constexpr FieldSpec kHistoryVFields[] = {{"operations"}};
constexpr RecordShape kHistoryVShape{"HistoryV", kHistoryVFields};
static_assert(std::size(kHistoryVFields) == std::to_underlying(HistoryVField::kOperations) + 1);

enum class PrepareRequestVField : std::size_t { kOperationId, kRecipient, kAmount };
constexpr FieldSpec kPrepareRequestVFields[] = {{"operationId"}, {"recipient"}, {"amount"}};
constexpr RecordShape kPrepareRequestVShape{"PrepareRequestV", kPrepareRequestVFields};
static_assert(std::size(kPrepareRequestVFields) ==
              std::to_underlying(PrepareRequestVField::kAmount) + 1);
// Members listed in the order of kPrepareRequestVFields, so each text is written under its own
// key.
constexpr std::string PrepareRequestV::* kPrepareRequestVMembers[] = {
    &PrepareRequestV::operation_id, &PrepareRequestV::recipient, &PrepareRequestV::amount};

enum class SubmitRequestVField : std::size_t { kSignature, kApproval };
constexpr FieldSpec kSubmitRequestVFields[] = {{"signature"}, {"approval"}};
constexpr RecordShape kSubmitRequestVShape{"SubmitRequestV", kSubmitRequestVFields};
static_assert(std::size(kSubmitRequestVFields) ==
              std::to_underlying(SubmitRequestVField::kApproval) + 1);
// Same order as kSubmitRequestVFields. The service tells the two signatures apart only by key, so
// this order decides which digest's signature goes under "signature".
constexpr std::string SubmitRequestV::* kSubmitRequestVMembers[] = {&SubmitRequestV::signature,
                                                                    &SubmitRequestV::approval};


}  // namespace

std::string_view operation_direction_name(OperationDirection direction) noexcept {
  // The mask keeps the index at 0 or 1, inside the two-entry table. kOutgoing gives "outgoing" and
  // kIncoming gives "incoming".
  return kDirectionNames[static_cast<std::size_t>(direction) & 1];
}

ReadResult<OperationDirection> read_operation_direction(JsonReader& reader) {
  // read_enum returns a position in kDirectionNames, which is cast straight back to the enum. Its
  // error is moved into the result unchanged.
  auto index = reader.read_enum("OperationDirection", kDirectionNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<OperationDirection>(*index);
}

void write_direction_field(std::string& out, std::string_view key_text, OperationDirection direction) {
  write_string_field(out, key_text, operation_direction_name(direction));
}

ReadResult<OperationV> visit_operation_v(JsonReader& reader) {
  // op starts from the struct defaults, so an optional key that is absent leaves its member at
  // nullopt. The record is returned only after read_record reports success.
  OperationV op;
  auto status = reader.read_record(kOperationVShape, [&](std::size_t index) -> ReadStatus {
    using enum OperationVField;
    switch (static_cast<OperationVField>(index)) {
      case kOperationId: return detail::store(reader.read_string(), op.operation_id);
      case kStatus: return detail::store(read_operation_status(reader), op.status);
      case kDirection: return detail::store(read_operation_direction(reader), op.direction);
      case kFrom: return detail::store(reader.read_string(), op.from);
      case kRecipient: return detail::store(reader.read_string(), op.recipient);
      case kAmount: return detail::store(reader.read_string(), op.amount);
      case kCreatedAt: return detail::store(reader.read_string(), op.created_at);
      case kUpdatedAt: return detail::store(reader.read_string(), op.updated_at);
      // read_optional_string reads either a text or null, so the member may end up empty even when
      // the key is present.
      case kTransactionHash: return detail::store(reader.read_optional_string(), op.transaction_hash);
      case kFailureCode: return detail::store(reader.read_optional_string(), op.failure_code);
    }
    // Reached only if read_record passes an index that matches no case. It is reported as a read
    // error instead of leaving a member unset.
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return op;
}

ReadResult<Saved> visit_saved(JsonReader& reader) {
  Saved saved;
  auto status = reader.read_record(kSavedShape, [&](std::size_t index) -> ReadStatus {
    using enum SavedField;
    switch (static_cast<SavedField>(index)) {
      case kId: return detail::store(reader.read_string(), saved.id);
      case kRecipient: return detail::store(reader.read_string(), saved.recipient);
      case kAmount: return detail::store(reader.read_string(), saved.amount);
      case kCreatedAt: return detail::store(reader.read_string(), saved.created_at);
      // read_u64 takes an integer in 0..2^64-1. The tests refuse quoted, negative, fractional and
      // 2^64 values here.
      case kExpiresAt: return detail::store(reader.read_u64(), saved.expires_at);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return saved;
}

ReadResult<std::vector<OperationV>> read_operation_v_list(JsonReader& reader) {
  // The visitor is applied to each array element in turn; one bad element fails the whole list.
  return detail::read_vector<OperationV>(reader, visit_operation_v);
}

ReadResult<std::vector<Saved>> read_saved_list(JsonReader& reader) {
  return detail::read_vector<Saved>(reader, visit_saved);
}

ReadResult<JournalV> visit_journal_v(JsonReader& reader) {
  JournalV journal;
  auto status = reader.read_record(kJournalVShape, [&](std::size_t index) -> ReadStatus {
    using enum JournalVField;
    switch (static_cast<JournalVField>(index)) {
      // read_address accepts several spellings, such as a prefixed text, an unprefixed text or a
      // byte array. They all end up as one Address, which write_journal_v writes in a single form.
      case kToken: return detail::store(read_address(reader), journal.token);
      case kAddress: return detail::store(reader.read_string(), journal.address);
      // The list reader takes an array of Saved, so `"pending":null` is refused rather than read
      // as empty.
      case kPending: return detail::store(read_saved_list(reader), journal.pending);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return journal;
}

ReadResult<ProfileV> visit_profile_v(JsonReader& reader) {
  ProfileV profile;
  auto status = reader.read_record(kProfileVShape, [&](std::size_t index) -> ReadStatus {
    using enum ProfileVField;
    switch (static_cast<ProfileVField>(index)) {
      // read_u8 bounds both protocol and decimals, so 256 in either is refused.
      case kProtocol: return detail::store(reader.read_u8(), profile.protocol);
      case kChainId: return detail::store(reader.read_u64(), profile.chain_id);
      case kToken: return detail::store(read_address(reader), profile.token);
      case kSymbol: return detail::store(reader.read_string(), profile.symbol);
      case kDecimals: return detail::store(reader.read_u8(), profile.decimals);
      case kAddress: return detail::store(reader.read_string(), profile.address);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return profile;
}

ReadResult<ChallengeV> visit_challenge_v(JsonReader& reader) {
  ChallengeV answer;
  // With one field in the shape, the index can only be that field and is ignored.
  auto status = reader.read_record(kChallengeVShape, [&](std::size_t) -> ReadStatus {
    // A null or absent challenge leaves answer.challenge empty. Anything else must read as a full
    // TransferChallenge.
    return detail::store(read_optional_transfer_challenge(reader), answer.challenge);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return answer;
}

ReadResult<HistoryV> visit_history_v(JsonReader& reader) {
  HistoryV history;
  auto status = reader.read_record(kHistoryVShape, [&](std::size_t) -> ReadStatus {
    // Required field: an empty array gives an empty history, while null fails.
    return detail::store(read_operation_v_list(reader), history.operations);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return history;
}

ReadResult<ChallengeV> parse_challenge_v_json(std::string_view bytes) {
  // parse_whole runs the visitor on `bytes` and accepts it only if nothing but white space follows
  // the record.
  return parse_whole<ChallengeV>(bytes, visit_challenge_v);
}

ReadResult<OperationV> parse_operation_v_json(std::string_view bytes) {
  return parse_whole<OperationV>(bytes, visit_operation_v);
}

ReadResult<HistoryV> parse_history_v_json(std::string_view bytes) {
  return parse_whole<HistoryV>(bytes, visit_history_v);
}

ReadResult<ProfileV> parse_profile_v_json(std::string_view bytes) {
  return parse_whole<ProfileV>(bytes, visit_profile_v);
}

ReadResult<JournalV> parse_journal_v_json(std::string_view bytes) {
  return parse_whole<JournalV>(bytes, visit_journal_v);
}

// Key names come from kOperationVShape via key(), so a renamed FieldSpec changes reader and writer
// together.
void write_operation_v(const OperationV& op, std::string& out) {
  const RecordShape& s = kOperationVShape;
  using enum OperationVField;
  out.push_back('{');
  // The first member is written with no leading comma; every later write adds one.
  write_string_field(out, key(s, kOperationId), op.operation_id);
  // Status has no field helper: begin_member writes the separator and key, then
  // write_operation_status writes the value.
  begin_member(out, key(s, kStatus));
  write_operation_status(op.status, out);
  write_direction_field(out, key(s, kDirection), op.direction);
  write_string_field(out, key(s, kFrom), op.from);
  write_string_field(out, key(s, kRecipient), op.recipient);
  write_string_field(out, key(s, kAmount), op.amount);
  write_string_field(out, key(s, kCreatedAt), op.created_at);
  write_string_field(out, key(s, kUpdatedAt), op.updated_at);
  // An empty optional is written as null, not left out. The output therefore always has all ten
  // keys in declared order.
  write_optional_string_field(out, key(s, kTransactionHash), op.transaction_hash);
  write_optional_string_field(out, key(s, kFailureCode), op.failure_code);
  out.push_back('}');
}

void write_saved(const Saved& saved, std::string& out) {
  const RecordShape& s = kSavedShape;
  using enum SavedField;
  out.push_back('{');
  write_string_field(out, key(s, kId), saved.id);
  write_string_field(out, key(s, kRecipient), saved.recipient);
  write_string_field(out, key(s, kAmount), saved.amount);
  write_string_field(out, key(s, kCreatedAt), saved.created_at);
  // Written as an unquoted integer, so the largest u64 read from the file comes back byte for
  // byte.
  write_u64_field(out, key(s, kExpiresAt), saved.expires_at);
  out.push_back('}');
}

void write_journal_v(const JournalV& journal, std::string& out) {
  const RecordShape& s = kJournalVShape;
  using enum JournalVField;
  out.push_back('{');
  // write_address writes the token as "0x" and 40 lowercase digits, whichever spelling was read.
  begin_member(out, key(s, kToken));
  write_address(out, journal.token);
  write_string_field(out, key(s, kAddress), journal.address);
  begin_member(out, key(s, kPending));
  // write_saved is applied to each element; an empty list is written as `[]`, which the reader
  // accepts.
  detail::write_array(journal.pending, out, write_saved);
  out.push_back('}');
}

void write_prepare_request_v(const PrepareRequestV& request, std::string& out) {
  // Writes each string member through kPrepareRequestVMembers under the matching key, giving a
  // compact object in declared order.
  detail::write_text_record(request, kPrepareRequestVShape, kPrepareRequestVMembers, out);
}

void write_submit_request_v(const SubmitRequestV& request, std::string& out) {
  // Uses kSubmitRequestVMembers, whose order keeps signature and approval under their own keys.
  detail::write_text_record(request, kSubmitRequestVShape, kSubmitRequestVMembers, out);
}

}  // namespace orvex::records
