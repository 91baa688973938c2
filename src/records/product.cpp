#include "records/product.h"

#include <array>
#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

constexpr std::array<std::string_view, 2> kDirectionNames{"outgoing", "incoming"};

constexpr FieldSpec kOperationVFields[] = {
    {"operationId"}, {"status"},    {"direction"}, {"from"},
    {"recipient"},   {"amount"},    {"createdAt"}, {"updatedAt"},
    {"transactionHash", FieldPresence::kOptional}, {"failureCode", FieldPresence::kOptional}};
constexpr RecordShape kOperationVShape{"OperationV", kOperationVFields};

constexpr FieldSpec kSavedFields[] = {{"id"}, {"recipient"}, {"amount"}, {"createdAt"}, {"expiresAt"}};
constexpr RecordShape kSavedShape{"Saved", kSavedFields};

constexpr FieldSpec kJournalVFields[] = {{"token"}, {"address"}, {"pending"}};
constexpr RecordShape kJournalVShape{"JournalV", kJournalVFields};

constexpr FieldSpec kProfileVFields[] = {{"protocol"}, {"chainId"},  {"token"},
                                         {"symbol"},   {"decimals"}, {"address"}};
constexpr RecordShape kProfileVShape{"ProfileV", kProfileVFields};

constexpr FieldSpec kChallengeVFields[] = {{"challenge", FieldPresence::kOptional}};
constexpr RecordShape kChallengeVShape{"ChallengeV", kChallengeVFields};

constexpr FieldSpec kHistoryVFields[] = {{"operations"}};
constexpr RecordShape kHistoryVShape{"HistoryV", kHistoryVFields};

constexpr FieldSpec kPrepareRequestVFields[] = {{"operationId"}, {"recipient"}, {"amount"}};
constexpr RecordShape kPrepareRequestVShape{"PrepareRequestV", kPrepareRequestVFields};
constexpr std::string PrepareRequestV::* kPrepareRequestVMembers[] = {
    &PrepareRequestV::operation_id, &PrepareRequestV::recipient, &PrepareRequestV::amount};

constexpr FieldSpec kSubmitRequestVFields[] = {{"signature"}, {"approval"}};
constexpr RecordShape kSubmitRequestVShape{"SubmitRequestV", kSubmitRequestVFields};
constexpr std::string SubmitRequestV::* kSubmitRequestVMembers[] = {&SubmitRequestV::signature,
                                                                    &SubmitRequestV::approval};

std::string_view key(const RecordShape& shape, std::size_t index) { return shape.fields[index].key; }

}  // namespace

std::string_view operation_direction_name(OperationDirection direction) noexcept {
  return kDirectionNames[static_cast<std::size_t>(direction) & 1];
}

ReadResult<OperationDirection> read_operation_direction(JsonReader& reader) {
  auto index = reader.read_enum("OperationDirection", kDirectionNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<OperationDirection>(*index);
}

void write_direction_field(std::string& out, std::string_view key_text, OperationDirection direction) {
  write_string_field(out, key_text, operation_direction_name(direction));
}

ReadResult<OperationV> visit_operation_v(JsonReader& reader) {
  OperationV op;
  auto status = reader.read_record(kOperationVShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0: return detail::store(reader.read_string(), op.operation_id);
      case 1: return detail::store(read_operation_status(reader), op.status);
      case 2: return detail::store(read_operation_direction(reader), op.direction);
      case 3: return detail::store(reader.read_string(), op.from);
      case 4: return detail::store(reader.read_string(), op.recipient);
      case 5: return detail::store(reader.read_string(), op.amount);
      case 6: return detail::store(reader.read_string(), op.created_at);
      case 7: return detail::store(reader.read_string(), op.updated_at);
      case 8: return detail::store(reader.read_optional_string(), op.transaction_hash);
      default: return detail::store(reader.read_optional_string(), op.failure_code);
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return op;
}

ReadResult<Saved> visit_saved(JsonReader& reader) {
  Saved saved;
  auto status = reader.read_record(kSavedShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0: return detail::store(reader.read_string(), saved.id);
      case 1: return detail::store(reader.read_string(), saved.recipient);
      case 2: return detail::store(reader.read_string(), saved.amount);
      case 3: return detail::store(reader.read_string(), saved.created_at);
      default: return detail::store(reader.read_u64(), saved.expires_at);
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return saved;
}

ReadResult<std::vector<OperationV>> read_operation_v_list(JsonReader& reader) {
  return detail::read_vector<OperationV>(reader, visit_operation_v);
}

ReadResult<std::vector<Saved>> read_saved_list(JsonReader& reader) {
  return detail::read_vector<Saved>(reader, visit_saved);
}

ReadResult<JournalV> visit_journal_v(JsonReader& reader) {
  JournalV journal;
  auto status = reader.read_record(kJournalVShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0: return detail::store(read_address(reader), journal.token);
      case 1: return detail::store(reader.read_string(), journal.address);
      default: return detail::store(read_saved_list(reader), journal.pending);
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return journal;
}

ReadResult<ProfileV> visit_profile_v(JsonReader& reader) {
  ProfileV profile;
  auto status = reader.read_record(kProfileVShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0: return detail::store(reader.read_u8(), profile.protocol);
      case 1: return detail::store(reader.read_u64(), profile.chain_id);
      case 2: return detail::store(read_address(reader), profile.token);
      case 3: return detail::store(reader.read_string(), profile.symbol);
      case 4: return detail::store(reader.read_u8(), profile.decimals);
      default: return detail::store(reader.read_string(), profile.address);
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return profile;
}

ReadResult<ChallengeV> visit_challenge_v(JsonReader& reader) {
  ChallengeV answer;
  auto status = reader.read_record(kChallengeVShape, [&](std::size_t) -> ReadStatus {
    return detail::store(read_optional_transfer_challenge(reader), answer.challenge);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return answer;
}

ReadResult<HistoryV> visit_history_v(JsonReader& reader) {
  HistoryV history;
  auto status = reader.read_record(kHistoryVShape, [&](std::size_t) -> ReadStatus {
    return detail::store(read_operation_v_list(reader), history.operations);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return history;
}

ReadResult<ChallengeV> parse_challenge_v_json(std::string_view bytes) {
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

void write_operation_v(const OperationV& op, std::string& out) {
  const RecordShape& s = kOperationVShape;
  out.push_back('{');
  write_string_field(out, key(s, 0), op.operation_id);
  begin_member(out, key(s, 1));
  write_operation_status(op.status, out);
  write_direction_field(out, key(s, 2), op.direction);
  write_string_field(out, key(s, 3), op.from);
  write_string_field(out, key(s, 4), op.recipient);
  write_string_field(out, key(s, 5), op.amount);
  write_string_field(out, key(s, 6), op.created_at);
  write_string_field(out, key(s, 7), op.updated_at);
  write_optional_string_field(out, key(s, 8), op.transaction_hash);
  write_optional_string_field(out, key(s, 9), op.failure_code);
  out.push_back('}');
}

void write_saved(const Saved& saved, std::string& out) {
  const RecordShape& s = kSavedShape;
  out.push_back('{');
  write_string_field(out, key(s, 0), saved.id);
  write_string_field(out, key(s, 1), saved.recipient);
  write_string_field(out, key(s, 2), saved.amount);
  write_string_field(out, key(s, 3), saved.created_at);
  write_u64_field(out, key(s, 4), saved.expires_at);
  out.push_back('}');
}

void write_journal_v(const JournalV& journal, std::string& out) {
  const RecordShape& s = kJournalVShape;
  out.push_back('{');
  begin_member(out, key(s, 0));
  write_address(out, journal.token);
  write_string_field(out, key(s, 1), journal.address);
  begin_member(out, key(s, 2));
  detail::write_array(journal.pending, out, write_saved);
  out.push_back('}');
}

void write_prepare_request_v(const PrepareRequestV& request, std::string& out) {
  detail::write_text_record(request, kPrepareRequestVShape, kPrepareRequestVMembers, out);
}

void write_submit_request_v(const SubmitRequestV& request, std::string& out) {
  detail::write_text_record(request, kSubmitRequestVShape, kSubmitRequestVMembers, out);
}

}  // namespace orvex::records
