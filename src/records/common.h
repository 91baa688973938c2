// The two enums that several records share and the user-visible summary of a transfer draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.h"

namespace orvex::records {

enum class TransferKind : std::uint8_t { kNative = 0, kPrivate = 1 };

// The order is fixed: a remote status of the older route is stored as the value one higher.
enum class OperationStatus : std::uint8_t {
  kSaved = 0,
  kQueued = 1,
  kSubmitted = 2,
  kUnknown = 3,
  kConfirmed = 4,
  kFailed = 5,
};

// "confirmed" and "failed" are final.
[[nodiscard]] constexpr bool is_final(OperationStatus status) noexcept {
  return (static_cast<std::uint8_t>(status) & ~std::uint8_t{1}) == 4;
}

std::string_view transfer_kind_name(TransferKind kind) noexcept;
std::string_view operation_status_name(OperationStatus status) noexcept;

// Matches a name exactly (length first, then bytes); none for any other text.
[[nodiscard]] std::optional<TransferKind> transfer_kind_variant_id(std::string_view name) noexcept;
[[nodiscard]]
std::optional<OperationStatus> operation_status_variant_id(std::string_view name) noexcept;

// "native" / "private" as a string or as the one-key object {"native": null}.
[[nodiscard]] ReadResult<TransferKind> read_transfer_kind(JsonReader& reader);
// One of the six status names, as a string or as the one-key object {"queued": null}.
[[nodiscard]] ReadResult<OperationStatus> read_operation_status(JsonReader& reader);

// Appends `,"key":"native"` (no comma for the first member).
void write_transfer_kind_field(std::string& out, std::string_view key, TransferKind kind);
// Appends the status name as a JSON string.
void write_operation_status(OperationStatus status, std::string& out);

// The summary of one transfer draft that the user sees and confirms.
struct DraftView {
  std::string draft_id;
  TransferKind kind = TransferKind::kNative;
  std::optional<std::string> group_id;
  std::optional<std::string> group_name;
  std::string asset;
  std::string recipient;
  std::string amount;
  std::string amount_base_units;
  std::int64_t expires_at = 0;  // milliseconds since the Unix epoch

  bool operator==(const DraftView&) const = default;
};

// Object or array form with the nine keys draftId, kind, groupId, groupName, asset, recipient,
// amount, amountBaseUnits, expiresAt.
[[nodiscard]] ReadResult<DraftView> visit_draft_view(JsonReader& reader);
// Appends the object with the nine members in declared order; no group is written as null.
void write_draft_view(const DraftView& view, std::string& out);

}  // namespace orvex::records
