/*
 * Reads and writes the stored transfer journal and the wallet metadata as JSON, and provides
 * lookups and comparisons over their parts. Each reader declares its fields as a FieldSpec table
 * with a matching enum and hands the table to read_record. Its callback switches on the field
 * index to read each value into the record being built, and the journal reader descends through
 * read_record_list into visit_record. The writers emit the same keys in table order and write
 * absent optional parts as null.
 */
#include "records/journal.h"

#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

using enum FieldPresence;

// Enum order and table order must agree, because the callback's index is cast straight to the
// enum. The static_assert checks only that the counts match.
enum class JournalField : std::size_t { kVersion, kChainId, kOwner, kRecords };
constexpr FieldSpec kJournalFields[] = {
    {"version", kRequired}, {"chainId", kRequired}, {"owner", kRequired}, {"records", kRequired}};
constexpr RecordShape kJournalShape{"Journal", kJournalFields};
static_assert(std::size(kJournalFields) == std::to_underlying(JournalField::kRecords) + 1);

enum class RecordField : std::size_t {
  kView, kPrepared, kGroup, kSubmission, kExpectedHash, kStatus, kRemote,
};
// group, expectedHash and remote are marked optional, yet write_record still emits them, as null
// when absent.
constexpr FieldSpec kRecordFields[] = {
    {"view", kRequired},         {"prepared", kRequired}, {"group", kOptional},
    {"submission", kRequired},   {"expectedHash", kOptional}, {"status", kRequired},
    {"remote", kOptional},
};
constexpr RecordShape kRecordShape{"Record", kRecordFields};
static_assert(std::size(kRecordFields) == std::to_underlying(RecordField::kRemote) + 1);

enum class MetadataField : std::size_t { kAddress, kBackupSaved };
// The key is backup_saved in snake case, unlike the camelCase journal keys, and write_metadata
// uses the same spelling.
constexpr FieldSpec kMetadataFields[] = {{"address", kRequired}, {"backup_saved", kDefaulted}};
constexpr RecordShape kMetadataShape{"Metadata", kMetadataFields};
static_assert(std::size(kMetadataFields) == std::to_underlying(MetadataField::kBackupSaved) + 1);

// Allows ASCII digits, letters, hyphen and underscore only. Any byte of 0x80 or above, such as
// part of a multi-byte UTF-8 character, is not a token character.
[[nodiscard]] bool is_token_char(unsigned char byte) noexcept {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '_';
}

}  // namespace

ReadResult<Journal> visit_journal(JsonReader& reader) {
  Journal journal;
  // A failure from any field, or from read_record itself, leaves the partly filled journal unused
  // and passes the error up.
  auto status = reader.read_record(kJournalShape, [&](std::size_t field) -> ReadStatus {
    using enum JournalField;
    switch (static_cast<JournalField>(field)) {
      case kVersion: return detail::store(reader.read_u32(), journal.version);
      case kChainId: return detail::store(reader.read_string(), journal.chain_id);
      case kOwner: return detail::store(reader.read_string(), journal.owner);
      case kRecords: return detail::store(read_record_list(reader), journal.records);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return journal;
}

ReadResult<std::vector<Record>> read_record_list(JsonReader& reader) {
  // Each element of the records list is read by visit_record.
  return detail::read_vector<Record>(reader, visit_record);
}

ReadResult<Record> visit_record(JsonReader& reader) {
  Record record;
  auto status = reader.read_record(kRecordShape, [&](std::size_t field) -> ReadStatus {
    using enum RecordField;
    switch (static_cast<RecordField>(field)) {
      case kView: return detail::store(visit_draft_view(reader), record.view);
      case kPrepared: return detail::store(visit_prepared(reader), record.prepared);
      case kGroup: return detail::store(read_optional_group(reader), record.group);
      case kSubmission: return detail::store(read_submission(reader), record.submission);
      case kExpectedHash: return detail::store(reader.read_optional_string(), record.expected_hash);
      case kStatus: return detail::store(read_operation_status(reader), record.status);
      case kRemote: return detail::store(read_optional_remote_operation(reader), record.remote);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

ReadResult<Metadata> visit_metadata(JsonReader& reader) {
  Metadata metadata;
  auto status = reader.read_record(kMetadataShape, [&](std::size_t field) -> ReadStatus {
    // With only two fields, every index other than address is backup_saved.
    if (static_cast<MetadataField>(field) == MetadataField::kAddress) {
      return detail::store(reader.read_string(), metadata.address);
    }
    return detail::store(reader.read_bool(), metadata.backup_saved);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return metadata;
}

ReadResult<Journal> parse_journal_json(std::string_view bytes) {
  // The whole input goes to parse_whole, with visit_journal as the top-level reader.
  return parse_whole<Journal>(bytes, visit_journal);
}

ReadResult<Metadata> parse_metadata_json(std::string_view bytes) {
  return parse_whole<Metadata>(bytes, visit_metadata);
}

// Keys are written in kRecordFields order, with group and remote written as null when absent, so
// every key is present in the output.
void write_record(const Record& record, std::string& out) {
  out += '{';
  begin_member(out, "view");
  write_draft_view(record.view, out);
  begin_member(out, "prepared");
  write_prepared(record.prepared, out);
  begin_member(out, "group");
  if (record.group) {
    write_group(*record.group, out);
  } else {
    write_null(out);
  }
  begin_member(out, "submission");
  write_submission(record.submission, out);
  write_optional_string_field(out, "expectedHash", record.expected_hash);
  begin_member(out, "status");
  write_operation_status(record.status, out);
  begin_member(out, "remote");
  if (record.remote) {
    write_remote_operation(*record.remote, out);
  } else {
    write_null(out);
  }
  out += '}';
}

void write_journal(const Journal& journal, std::string& out) {
  out += '{';
  // The version is read with read_u32 but written through the 64-bit writer.
  write_u64_field(out, "version", journal.version);
  write_string_field(out, "chainId", journal.chain_id);
  write_string_field(out, "owner", journal.owner);
  begin_member(out, "records");
  detail::write_array(journal.records, out, write_record);
  out += '}';
}

void write_metadata(const Metadata& metadata, std::string& out) {
  out += '{';
  write_string_field(out, "address", metadata.address);
  write_bool_field(out, "backup_saved", metadata.backup_saved);
  out += '}';
}

// A linear search returning the first match. The pointer refers into the caller's span storage and
// is null when no id matches or the span is empty.
const Group* find_group_by_id(std::span<const Group> groups, std::string_view id) noexcept {
  for (const Group& group : groups) {
    if (group.id == id) return &group;
  }
  return nullptr;
}

bool recipients_contain_address(std::span<const Recipient> recipients,
                                std::string_view address) noexcept {
  for (const Recipient& recipient : recipients) {
    if (recipient.address == address) return true;
  }
  return false;
}

// True on an empty span, since nothing can match there.
bool operation_id_absent(std::span<const OperationV> operations,
                         std::string_view operation_id) noexcept {
  return find_operation_by_id(operations, operation_id) == nullptr;
}

const OperationV* find_operation_by_id(std::span<const OperationV> operations,
                                       std::string_view operation_id) noexcept {
  for (const OperationV& operation : operations) {
    if (operation.operation_id == operation_id) return &operation;
  }
  return nullptr;
}

// An empty text has no invalid character and gives false; "op-1" gives false, and "op 1" gives
// true at the space.
bool has_invalid_token_char(std::string_view text) noexcept {
  for (char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Compares network and wallet member by member. It then requires recipients to be both absent or
// both present with equal sizes, and the group lists to have equal sizes, before passing each pair
// of lists and its count to the list comparers.
bool profile_equals(const Profile& first, const Profile& second) noexcept {
  const Network& a = first.network;
  const Network& b = second.network;
  if (a.chain_id != b.chain_id || a.name != b.name || a.native_symbol != b.native_symbol ||
      a.native_decimals != b.native_decimals) {
    return false;
  }
  const Wallet& x = first.wallet;
  const Wallet& y = second.wallet;
  if (x.address != y.address || x.organization_id != y.organization_id || x.label != y.label) {
    return false;
  }
  // An absent recipient list and an empty one differ here.
  if (first.recipients.has_value() != second.recipients.has_value()) return false;
  if (first.recipients) {
    const auto& r = *first.recipients;
    const auto& s = *second.recipients;
    if (r.size() != s.size() || !recipient_lists_equal(r, s, r.size())) return false;
  }
  return first.groups.size() == second.groups.size() &&
         group_lists_equal(first.groups, second.groups, first.groups.size());
}

// Each clone returns a copy of its argument by value.
NativeBody clone_native_body(const NativeBody& body) { return body; }
DraftView clone_draft_view(const DraftView& view) { return view; }
Prepared clone_prepared(const Prepared& prepared) { return prepared; }
OperationV clone_operation_v(const OperationV& operation) { return operation; }
TransferInput clone_transfer_input(const TransferInput& input) { return input; }
Group clone_group(const Group& group) { return group; }

}  // namespace orvex::records
