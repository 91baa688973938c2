// Journal records for the wallet core's tests, signed by the signer's own functions exactly as
// the earlier version of the wallet signed them: a native transfer and a private group
// transfer, each with the service's last answer when wanted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/validation.h"
#include "records/journal.h"
#include "signer/canonical.h"
#include "signer/ecdsa.h"
#include "signer/native.h"
#include "signer/private_request.h"
#include "signer/secret_key.h"
#include "signer/wallet_signer.h"

namespace orvex::core::testing {

// The journal owner's key: a valid scalar made of one repeated byte.
inline signer::SecretKey journal_key(std::uint8_t fill = 0x11) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return signer::SecretKey(bytes);
}

inline std::string address_of_key(const signer::SecretKey& key) {
  auto address = signer::address_of(key);
  if (!address) throw std::logic_error("test key is not a valid scalar");
  return signer::address_text(*address);
}

inline std::string repeated_address(char digit) { return "0x" + std::string(40, digit); }

inline const std::string kJournalRecipient = repeated_address('2');
inline const std::string kOneAndAHalf = "1500000000000000000";  // 1.5 with 18 decimals
inline const std::string kPrivateDeadline = "1700000600";

// A settlement group whose id ends in `tag`, paying the journal recipient.
inline records::Group journal_group(char tag = '1') {
  records::Group group;
  group.id = "0x" + std::string(63, 'a') + tag;
  group.name = "Склад";
  group.forwarder = repeated_address('f');
  group.token = repeated_address('e');
  group.store = repeated_address('d');
  group.symbol = "ZRP";
  group.decimals = 18;
  group.recipients = std::vector<records::Recipient>{{kJournalRecipient, "Получатель"}};
  return group;
}

// A canonical version-4 id whose last digits are `n`.
inline std::string journal_id(int n, char version_variant = 'a') {
  std::string tail = std::to_string(n);
  return "00000000-0000-4000-" + std::string(1, version_variant) + "000-" +
         std::string(12 - tail.size(), '0') + tail;
}

// A native transfer of 1.5 from the key's address, saved and not yet answered ("unknown").
inline records::Record native_record(const signer::SecretKey& key, int n,
                                     std::string nonce = "7") {
  const std::string owner = address_of_key(key);
  records::Record record;
  record.view = records::DraftView{journal_id(n, '8'), records::TransferKind::kNative,
                                   std::nullopt, std::nullopt, "ZRN", kJournalRecipient, "1.5",
                                   kOneAndAHalf, 0};
  record.prepared.kind = records::TransferKind::kNative;
  record.prepared.chain_id = "263031";
  record.prepared.from = owner;
  record.prepared.recipient = kJournalRecipient;
  record.prepared.amount = kOneAndAHalf;
  record.prepared.balance = "2000000000000000000";
  record.prepared.nonce = nonce;
  record.prepared.gas = "21000";
  record.prepared.gas_price = "0";
  const auto unlocked = signer::WalletSigner::from_secret_key(signer::SecretKey(key.bytes())).value();
  auto signed_transfer = signer::sign_native_transfer(unlocked, kJournalRecipient, kOneAndAHalf, nonce);
  if (!signed_transfer) throw std::logic_error("native fixture did not sign");
  record.submission = records::NativeBody{journal_id(n), signed_transfer->raw_transaction};
  record.expected_hash = signed_transfer->transaction_hash;
  record.status = records::OperationStatus::kUnknown;
  return record;
}

// A private transfer of 1.5 in `group`, saved and not yet answered ("unknown").
inline records::Record private_record(const signer::SecretKey& key, int n,
                                      const records::Group& group = journal_group(),
                                      const std::string& deadline = kPrivateDeadline) {
  const std::string owner = address_of_key(key);
  records::Record record;
  record.view = records::DraftView{journal_id(n, '9'), records::TransferKind::kPrivate,
                                   group.id, group.name, "ZRP", kJournalRecipient, "1.5",
                                   kOneAndAHalf, 0};
  record.prepared.kind = records::TransferKind::kPrivate;
  record.prepared.group_id = group.id;
  record.prepared.chain_id = "263031";
  record.prepared.from = owner;
  record.prepared.recipient = kJournalRecipient;
  record.prepared.amount = kOneAndAHalf;
  record.prepared.balance = kOneAndAHalf;
  record.prepared.nonce = "3";
  record.prepared.gas = "500000";
  record.prepared.gas_price = "0";
  record.prepared.deadline = deadline;
  record.prepared.forwarder = group.forwarder;
  record.prepared.token = group.token;
  record.group = group;
  auto [profile, intent] = build_private_signing_inputs(record.prepared, group);
  // Signed 100 s before its deadline, as the earlier version signed within its window.
  const auto unlocked = signer::WalletSigner::from_secret_key(signer::SecretKey(key.bytes())).value();
  auto request = signer::sign_private_request(unlocked, profile, intent, std::stoull(deadline) - 100);
  if (!request) throw std::logic_error("private fixture did not sign");
  record.submission = records::PrivateBody{journal_id(n), group.id, std::move(*request)};
  record.status = records::OperationStatus::kUnknown;
  return record;
}

// The service's answer for `record` in `status`, consistent with it: a native operation carries
// the expected hash once it has one; a private one its receipt id.
inline records::RemoteOperation remote_for(const records::Record& record,
                                           records::RemoteStatus status) {
  records::RemoteOperation remote;
  remote.operation_id = std::visit([](const auto& body) { return body.operation_id; },
                                   record.submission);
  remote.kind = record.prepared.kind;
  remote.group_id = record.prepared.group_id;
  remote.from = record.prepared.from;
  remote.recipient = record.prepared.recipient;
  remote.amount = record.prepared.amount;
  remote.status = status;
  if (record.prepared.kind == records::TransferKind::kNative) {
    remote.transaction_hash = record.expected_hash;
  } else {
    remote.transaction_hash = "0x" + std::string(64, 'c');
    remote.pelmora_transaction_id = "receipt-1";
  }
  remote.created_at = "2023-11-14T22:00:00Z";
  remote.updated_at = "2023-11-14T22:01:00.5Z";
  return remote;
}

// `record` answered by the service with `status`, its own status set to match.
inline records::Record answered(records::Record record, records::RemoteStatus status) {
  record.remote = remote_for(record, status);
  record.status = static_cast<records::OperationStatus>(static_cast<std::uint8_t>(status) + 1);
  return record;
}

// The bytes of "journal.json" for `owner` with `records`.
inline std::string journal_json(const std::string& owner, std::vector<records::Record> records) {
  std::string out;
  records::write_journal(records::Journal{1, "263031", owner, std::move(records)}, out);
  return out;
}

}  // namespace orvex::core::testing
