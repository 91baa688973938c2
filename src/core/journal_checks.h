// The checks of the older route's journal ("journal.json") at open, and the final-status rule
// that decides whether one of its records is still unfinished.
//
// This program never adds to the journal or follows its records with the service. It only
// makes sure, record by record, that the file is one this wallet could have written: every
// stored signature is checked against the transfer it claims to be, every status against the
// service's last answer. An unfinished record then blocks new transfers and updates for as
// long as the file holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "records/common.h"
#include "records/journal.h"

namespace orvex::core {

// The transfer a journal record says the user asked for, from its view.
struct RequestedTransfer {
  std::string_view recipient;
  std::string_view amount;  // base units
  const std::optional<std::string>& group_id;
  records::TransferKind kind = records::TransferKind::kNative;
};

// Takes the journal's records in file order and the owner's address text.
// Returns nothing when every record passes, examined completely one after the other; otherwise
// the first failure's code: kJournalCorrupt (an operation or draft id not canonical, or
// repeated); kJournalMismatch (amount, asset, group name, submission kind or status rule);
// kJournalStreamConflict (two unfinished records of one stream: all native transfers, or one
// settlement group); the codes of check_prepared, parse_decimal_amount, validate_group and
// check_remote_operation; the signer's texts of the payload and signature checks.
[[nodiscard]]
CoreStatus validate_journal_records(const std::vector<records::Record>& records,
                                    std::string_view owner);

// Takes the service's prepared transfer, the requested one, the record's group and the owner.
// Succeeds when the prepared transfer is exactly the requested one on this chain from the
// owner, with a zero gas price, a balance that covers a non-zero amount, canonical texts, and
// the fixed fields of its kind (private: the group's id, token and forwarder, an allowed
// recipient other than the forwarder, gas 500000 and a deadline below 2^48; native: no group
// fields, gas 21000 and a nonce below 2^64).
// Errors: kPrepareMismatch; kInvalidAmount (zero amount); kInvalidDeadline (a private transfer
// without a deadline, or with one of 2^48 or more); the texts of signer::parse_intent_decimal
// and signer::parse_lowercase_address.
[[nodiscard]]
CoreStatus check_prepared(const records::Prepared& prepared, const RequestedTransfer& requested,
                          const std::optional<records::Group>& group, std::string_view owner);

// Takes the service's last answer for a record and the record. Succeeds when the answer is
// about the record's own operation and transfer, its hash and receipt id fit the transfer's
// kind, its labels are valid and its times are in order.
// Errors: kOperationMismatch; kHashMismatch (a native hash other than the expected one, or a
// final native operation without it); kMissingReceiptId (a final private operation without
// receipt id); kInvalidTimestamp (updatedAt before createdAt); the texts of
// signer::parse_lowercase_group_id (transaction hash) and signer::parse_rfc3339_millis.
[[nodiscard]]
CoreStatus check_remote_operation(const records::RemoteOperation& remote,
                                  const records::Record& record);

// True when some record's status is not final ("confirmed" and "failed" are final).
[[nodiscard]]
bool journal_has_unfinished_record(const std::vector<records::Record>& records) noexcept;

}  // namespace orvex::core
