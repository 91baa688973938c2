// The wallet core's own files of the older transfer route: "journal.json" (every operation
// the user confirmed, kept until final and reloaded at every open) and "metadata.json" (the
// wallet address and whether a backup was saved), plus the small lookups, copies and checks
// the wallet core runs on these and neighbouring records.
//
// Reading follows the strict rules of json.h: one bad record makes the whole journal
// unreadable, because a journal read in part would silently drop an operation whose outcome
// is not yet known.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/common.h"
#include "records/interface.h"
#include "records/json.h"
#include "records/product.h"
#include "records/profile.h"
#include "records/route.h"
#include "records/submission.h"

namespace orvex::records {

// One operation of the journal.
struct Record {
  DraftView view;                          // the transfer as the user confirmed it
  Prepared prepared;                       // the service's prepared transfer that was signed
  std::optional<Group> group;              // the settlement group of a private transfer
  Submission submission;                   // the signed body sent to the service
  std::optional<std::string> expected_hash;  // the transaction hash the service should report
  OperationStatus status = OperationStatus::kSaved;
  std::optional<RemoteOperation> remote;   // the last operation answer that was accepted

  bool operator==(const Record&) const = default;
};

// The whole content of "journal.json".
struct Journal {
  std::uint32_t version = 0;  // the wallet core writes 1
  std::string chain_id;       // decimal digits in a JSON string
  std::string owner;          // the address of the wallet the journal belongs to
  std::vector<Record> records;  // in the order the wallet core added them

  bool operator==(const Journal&) const = default;
};

// The whole content of "metadata.json". `backup_saved` is the one snake-case key of the
// wallet's JSON; a file written before the flag existed has no such key and reads as false.
struct Metadata {
  std::string address;
  bool backup_saved = false;

  bool operator==(const Metadata&) const = default;
};

// ---- Readers. Each gives the record or a ReadError; nothing of a failed read survives. ----

// Object form (keys version, chainId, owner, records, any order) or array form (exactly four
// elements). `version` is a JSON integer within 32 bits, `chainId` and `owner` JSON strings,
// `records` an array read by read_record_list.
[[nodiscard]] ReadResult<Journal> visit_journal(JsonReader& reader);
// A JSON array of records; the first failing element fails the list. No bound on the count.
[[nodiscard]] ReadResult<std::vector<Record>> read_record_list(JsonReader& reader);
// Object form (keys view, prepared, group, submission, expectedHash, status, remote) or array
// form (exactly seven elements, null for an absent optional). `group`, `expectedHash` and
// `remote` are none when absent or null; `status` is one of the six status names.
[[nodiscard]] ReadResult<Record> visit_record(JsonReader& reader);
// Object form (keys address, backup_saved) or array form of one or two elements. A missing flag
// is false; null or any other non-boolean flag fails.
[[nodiscard]] ReadResult<Metadata> visit_metadata(JsonReader& reader);

// Byte entries: the whole file, white space around the value allowed and nothing else. The
// caller bounds the size before calling.
[[nodiscard]] ReadResult<Journal> parse_journal_json(std::string_view bytes);
[[nodiscard]] ReadResult<Metadata> parse_metadata_json(std::string_view bytes);

// ---- Writers. Compact JSON appended to `out`; they cannot fail. ----

// The seven members in declared order; an absent group, expected hash or remote is written as
// null. A group's recipients are never written, so a record read back equals the one written
// except that its group has no recipients list.
void write_record(const Record& record, std::string& out);
// {"version":..,"chainId":..,"owner":..,"records":[..]} with the values of `journal`.
void write_journal(const Journal& journal, std::string& out);
// {"address":..,"backup_saved":..}; both members are always written.
void write_metadata(const Metadata& metadata, std::string& out);

// ---- Lookups. Texts compare byte for byte (same length, same bytes, case-sensitive); the
// first match in list order decides. ----

// The first group whose `id` equals `id`, or nullptr. The pointer is into `groups`.
const Group* find_group_by_id(std::span<const Group> groups, std::string_view id) noexcept;
// Whether some recipient's `address` equals `address`; false for an empty list.
[[nodiscard]]
bool recipients_contain_address(std::span<const Recipient> recipients,
                                std::string_view address) noexcept;
// Whether no operation's `operationId` equals `operation_id` (true for an empty list).
[[nodiscard]]
bool operation_id_absent(std::span<const OperationV> operations,
                         std::string_view operation_id) noexcept;
// The first operation whose `operationId` equals `operation_id`, or nullptr. The pointer is
// into `operations`.
const OperationV* find_operation_by_id(std::span<const OperationV> operations,
                                       std::string_view operation_id) noexcept;

// Whether some byte of `text` is not an ASCII letter, digit, "-" or "_". Works on bytes, so any
// non-ASCII character counts as invalid; the empty text gives false.
[[nodiscard]] bool has_invalid_token_char(std::string_view text) noexcept;

// Whether two profiles are the same: equal network (chainId, name, nativeSymbol,
// nativeDecimals) and wallet (address, organizationId, label), recipients none in both or equal
// lists, and equal group lists in the same order. A missing and an empty recipients list
// differ. The wallet core counts any difference as a change of profile.
[[nodiscard]] bool profile_equals(const Profile& first, const Profile& second) noexcept;

// ---- Deep copies: independent of the record copied and equal to it field by field. ----

NativeBody clone_native_body(const NativeBody& body);
DraftView clone_draft_view(const DraftView& view);
Prepared clone_prepared(const Prepared& prepared);
OperationV clone_operation_v(const OperationV& operation);
TransferInput clone_transfer_input(const TransferInput& input);
// The recipients list is copied too when present.
Group clone_group(const Group& group);

}  // namespace orvex::records
