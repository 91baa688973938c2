// Records of the product-token route: the service's answers (draft poll, operation, history,
// profile), the pending-transfer file "orvex-pending.json", and the prepare and submit bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/bytes.h"
#include "records/challenge.h"
#include "records/common.h"
#include "records/json.h"

namespace orvex::records {

// Which side of a transfer the wallet is on. The values are fixed.
enum class OperationDirection : std::uint8_t { kOutgoing = 0, kIncoming = 1 };

std::string_view operation_direction_name(OperationDirection direction) noexcept;

// "outgoing" or "incoming", as a string or as the one-key object {"incoming": null}; exact,
// case-sensitive names. Any other name or JSON type fails.
[[nodiscard]] ReadResult<OperationDirection> read_operation_direction(JsonReader& reader);

// Appends `,"key":"outgoing"` (no comma for the first member).
void write_direction_field(std::string& out, std::string_view key, OperationDirection direction);

// One product-token operation as the service reports it. Texts are kept exactly as received;
// the wallet core checks them before use.
struct OperationV {
  std::string operation_id;
  OperationStatus status = OperationStatus::kSaved;
  OperationDirection direction = OperationDirection::kOutgoing;
  std::string from;
  std::string recipient;
  std::string amount;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> transaction_hash;
  std::optional<std::string> failure_code;

  bool operator==(const OperationV&) const = default;
};

// A confirmed transfer whose operation has not settled yet (an entry of "orvex-pending.json").
struct Saved {
  std::string id;
  std::string recipient;
  std::string amount;
  std::string created_at;
  std::uint64_t expires_at = 0;  // seconds since the Unix epoch

  bool operator==(const Saved&) const = default;
};

// The whole content of "orvex-pending.json".
struct JournalV {
  Address token;
  std::string address;
  std::vector<Saved> pending;

  bool operator==(const JournalV&) const = default;
};

// Answer of /v1/orvex/profile.
struct ProfileV {
  std::uint8_t protocol = 0;
  std::uint64_t chain_id = 0;
  Address token;
  std::string symbol;
  std::uint8_t decimals = 0;
  std::string address;

  bool operator==(const ProfileV&) const = default;
};

// Answer of a draft poll: the transfer challenge once the service has prepared it.
struct ChallengeV {
  std::optional<TransferChallenge> challenge;

  bool operator==(const ChallengeV&) const = default;
};

// Answer of /v1/orvex/history.
struct HistoryV {
  std::vector<OperationV> operations;

  bool operator==(const HistoryV&) const = default;
};

// Body of POST /v1/orvex/prepare; written only.
struct PrepareRequestV {
  std::string operation_id;
  std::string recipient;
  std::string amount;
};

// Body of POST /v1/orvex/drafts/<id>/submit; written only. `signature` signs the transfer
// digest, `approval` the approval digest: the service tells them apart only by key.
struct SubmitRequestV {
  std::string signature;
  std::string approval;
};

// Readers. Each takes the object form (keys in any order, each once, no others) or the array
// form (elements in declared order) and gives the record or the ReadError of the first broken
// rule.
//
// OperationV: operationId, status (OperationStatus name), direction, from, recipient, amount,
// createdAt, updatedAt (texts, required), transactionHash, failureCode (text or null; an absent
// key gives none; the array form needs all ten elements).
[[nodiscard]] ReadResult<OperationV> visit_operation_v(JsonReader& reader);
// Saved: id, recipient, amount, createdAt (texts), expiresAt (integer 0..2^64-1); all required.
[[nodiscard]] ReadResult<Saved> visit_saved(JsonReader& reader);
// JournalV: token (address, bytes.h), address (text), pending (array of Saved, never null).
[[nodiscard]] ReadResult<JournalV> visit_journal_v(JsonReader& reader);
// ProfileV: protocol (0..255), chainId (0..2^64-1), token (address), symbol (text),
// decimals (0..255), address (text); all required.
[[nodiscard]] ReadResult<ProfileV> visit_profile_v(JsonReader& reader);
// ChallengeV: challenge (a TransferChallenge or null; an absent key gives none; the array form
// needs its one element).
[[nodiscard]] ReadResult<ChallengeV> visit_challenge_v(JsonReader& reader);
// HistoryV: operations (array of OperationV, required, never null, may be empty).
[[nodiscard]] ReadResult<HistoryV> visit_history_v(JsonReader& reader);

// JSON arrays of OperationV / Saved; the first failing element fails the whole list.
[[nodiscard]] ReadResult<std::vector<OperationV>> read_operation_v_list(JsonReader& reader);
[[nodiscard]] ReadResult<std::vector<Saved>> read_saved_list(JsonReader& reader);

// Byte entries: the whole of `bytes` must be the record, with only JSON white space around it.
[[nodiscard]] ReadResult<ChallengeV> parse_challenge_v_json(std::string_view bytes);
[[nodiscard]] ReadResult<OperationV> parse_operation_v_json(std::string_view bytes);
[[nodiscard]] ReadResult<HistoryV> parse_history_v_json(std::string_view bytes);
[[nodiscard]] ReadResult<ProfileV> parse_profile_v_json(std::string_view bytes);
[[nodiscard]] ReadResult<JournalV> parse_journal_v_json(std::string_view bytes);

// Writers: compact objects with the keys in declared order. They cannot fail.
//
// The ten keys of OperationV; an absent transactionHash or failureCode is written as null.
void write_operation_v(const OperationV& operation, std::string& out);
// The five keys of Saved; expiresAt as an unquoted integer.
void write_saved(const Saved& saved, std::string& out);
// token ("0x" and 40 lowercase digits), address, pending ("[]" when empty). The output is the
// whole content of "orvex-pending.json".
void write_journal_v(const JournalV& journal, std::string& out);
// {"operationId":…,"recipient":…,"amount":…}
void write_prepare_request_v(const PrepareRequestV& request, std::string& out);
// {"signature":…,"approval":…}
void write_submit_request_v(const SubmitRequestV& request, std::string& out);

}  // namespace orvex::records
