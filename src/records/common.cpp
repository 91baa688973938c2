/*
 * Maps the TransferKind and OperationStatus enums to and from their JSON names, and reads and
 * writes the DraftView record. Each enum's name table lists the names in enum value order, so a
 * table position converts directly to the enum value and back. The read functions accept either
 * enum form through JsonReader::read_enum. visit_draft_view fills a DraftView through read_record
 * with the nine-entry field table, and write_draft_view emits the same nine keys in the same
 * order.
 */
#include "records/common.h"

#include <array>

namespace orvex::records {
namespace {

// Positions must equal the enum values in common.h: the name functions index these arrays by the
// enum value, and the readers cast a found position back to the enum.
constexpr std::array<std::string_view, 2> kTransferKindNames = {"native", "private"};
constexpr std::array<std::string_view, 6> kOperationStatusNames = {
    "saved", "queued", "submitted", "unknown", "confirmed", "failed"};

template <std::size_t N>
[[nodiscard]]
std::optional<std::size_t> find_name(const std::array<std::string_view, N>& names,
                                     std::string_view name) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    // Comparing sizes first rejects a name of a different length before comparing bytes; the match
    // is exact and case-sensitive, so "Native" finds nothing.
    if (names[i].size() == name.size() && names[i] == name) return i;
  }
  return std::nullopt;
}

// Unscoped so the enumerators compare directly with the size_t field index in the visitor's
// switch; their order must match kDraftViewFields.
enum DraftViewField : std::size_t {
  kDraftId,
  kKind,
  kGroupId,
  kGroupName,
  kAsset,
  kRecipient,
  kAmount,
  kAmountBaseUnits,
  kExpiresAt,
};

// Only groupId and groupName are marked optional, so they may be left out of an object; every
// other key is required.
constexpr std::array<FieldSpec, 9> kDraftViewFields = {{
    {"draftId"},
    {"kind"},
    {"groupId", FieldPresence::kOptional},
    {"groupName", FieldPresence::kOptional},
    {"asset"},
    {"recipient"},
    {"amount"},
    {"amountBaseUnits"},
    {"expiresAt"},
}};

constexpr RecordShape kDraftViewShape{"DraftView", kDraftViewFields};

}  // namespace

std::string_view transfer_kind_name(TransferKind kind) noexcept {
  // The enum value is used as an index with no range check, so it must be one of the declared
  // enumerators.
  return kTransferKindNames[static_cast<std::size_t>(kind)];
}

std::string_view operation_status_name(OperationStatus status) noexcept {
  return kOperationStatusNames[static_cast<std::size_t>(status)];
}

std::optional<TransferKind> transfer_kind_variant_id(std::string_view name) noexcept {
  if (auto index = find_name(kTransferKindNames, name)) return static_cast<TransferKind>(*index);
  return std::nullopt;
}

std::optional<OperationStatus> operation_status_variant_id(std::string_view name) noexcept {
  if (auto index = find_name(kOperationStatusNames, name)) return static_cast<OperationStatus>(*index);
  return std::nullopt;
}

ReadResult<TransferKind> read_transfer_kind(JsonReader& reader) {
  auto index = reader.read_enum("TransferKind", kTransferKindNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<TransferKind>(*index);
}

ReadResult<OperationStatus> read_operation_status(JsonReader& reader) {
  // Both enum forms, like every other enum the wallet reads: a status written by another
  // writer as {"queued":null} is the same status, and refusing it would make a whole journal
  // or history answer unreadable.
  auto index = reader.read_enum("OperationStatus", kOperationStatusNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<OperationStatus>(*index);
}

void write_transfer_kind_field(std::string& out, std::string_view key, TransferKind kind) {
  begin_member(out, key);
  write_string(out, transfer_kind_name(kind));
}

void write_operation_status(OperationStatus status, std::string& out) {
  write_string(out, operation_status_name(status));
}

ReadResult<DraftView> visit_draft_view(JsonReader& reader) {
  DraftView view;
  auto status = reader.read_record(kDraftViewShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      case kDraftId: return reader.read_string_into(view.draft_id);
      case kKind: {
        auto kind = read_transfer_kind(reader);
        if (!kind) return std::unexpected(std::move(kind.error()));
        view.kind = *kind;
        return {};
      }
      case kGroupId:
      case kGroupName: {
        // Null gives an empty optional and any string, even an empty one, gives a value, so the
        // view keeps the difference between no group and an empty group.
        auto text = reader.read_optional_string();
        if (!text) return std::unexpected(std::move(text.error()));
        (field == kGroupId ? view.group_id : view.group_name) = std::move(*text);
        return {};
      }
      case kAsset: return reader.read_string_into(view.asset);
      case kRecipient: return reader.read_string_into(view.recipient);
      case kAmount: return reader.read_string_into(view.amount);
      case kAmountBaseUnits: return reader.read_string_into(view.amount_base_units);
      case kExpiresAt: {
        // Read as a signed 64-bit integer, so negative times such as -1 are accepted and written
        // back unchanged.
        auto value = reader.read_i64();
        if (!value) return std::unexpected(std::move(value.error()));
        view.expires_at = *value;
        return {};
      }
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return view;
}

void write_draft_view(const DraftView& view, std::string& out) {
  out.push_back('{');
  write_string_field(out, "draftId", view.draft_id);
  write_transfer_kind_field(out, "kind", view.kind);
  write_optional_string_field(out, "groupId", view.group_id);
  write_optional_string_field(out, "groupName", view.group_name);
  write_string_field(out, "asset", view.asset);
  write_string_field(out, "recipient", view.recipient);
  write_string_field(out, "amount", view.amount);
  write_string_field(out, "amountBaseUnits", view.amount_base_units);
  write_i64_field(out, "expiresAt", view.expires_at);
  out.push_back('}');
}

}  // namespace orvex::records
