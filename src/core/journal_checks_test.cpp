/*
 * Tests validate_journal_records and journal_has_unfinished_record on journals built by the
 * test-support fixtures, which sign every record with the signer's own functions. Accepted cases
 * each build a whole journal and must pass. Failure cases all start from base_journal, apply one
 * change and expect the exact code of the first check that change breaks. Because validation stops
 * at the first failure, some changes edit two fields at once so that only the intended check can
 * fire.
 */
#include "core/journal_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/journal_test_support.h"

namespace orvex::core {
namespace {

using records::OperationStatus;
using records::Record;
using records::RemoteStatus;
using testing::answered;
using testing::journal_group;
using testing::journal_key;
using testing::native_record;
using testing::private_record;
using testing::repeated_address;

using Journal = std::vector<Record>;

// Built once on first use. Fill 0x11 is the same key that journal_key returns by default.
const signer::SecretKey& owner_key() {
  static const signer::SecretKey key = journal_key(0x11);
  return key;
}
// A second valid key, used to make records and signatures that belong to someone other than the
// owner.
const signer::SecretKey& other_key() {
  static const signer::SecretKey key = journal_key(0x33);
  return key;
}
// Derived from owner_key, so it matches prepared.from in every record the fixtures make for that
// key.
std::string owner() { return testing::address_of_key(owner_key()); }

// A settled native transfer and an unfinished private one, both checked in full.
Journal base_journal() {
  // The order matters, because native_of and private_of index by position. The native record is
  // confirmed, so its status is final. The private one stays unknown and is the only unfinished
  // record of its group. The numbers 1 and 2 keep their operation and draft ids distinct.
  return {answered(native_record(owner_key(), 1), RemoteStatus::kConfirmed),
          private_record(owner_key(), 2)};
}

// Valid only on base_journal or a journal that keeps its first two records in that order.
Record& native_of(Journal& journal) { return journal[0]; }
Record& private_of(Journal& journal) { return journal[1]; }

TEST(ValidateJournalRecords, AcceptedJournals) {
  struct Case {
    const char* name;
    std::function<Journal()> make;
  };
  // Together with DeadlineTwoToThe48 below, the deadline case pins the boundary: 281474976710655
  // (2^48 − 1) is accepted and 281474976710656 is refused.
  const Case cases[] = {
      {"Empty", [] { return Journal{}; }},
      {"Base", [] { return base_journal(); }},
      {"SubmittedAnswerRecordedAsUnknown",
       [] {
         // answered sets the status one step past the remote status. It is then overridden to
         // unknown. A submitted answer may be recorded as unknown, while
         // ConfirmedAnswerRecordedAsUnknown shows a confirmed one may not.
         Record record = answered(native_record(owner_key(), 1), RemoteStatus::kSubmitted);
         record.status = OperationStatus::kUnknown;
         return Journal{record};
       }},
      {"QueuedPrivateWithoutHashOrReceipt",
       [] {
         // A queued private answer may lack both hash and receipt id.
         // FailedPrivateWithoutReceiptId shows the receipt id is required once the status is
         // final.
         Record record = answered(private_record(owner_key(), 1), RemoteStatus::kQueued);
         record.remote->transaction_hash.reset();
         record.remote->pelmora_transaction_id.reset();
         return Journal{record};
       }},
      {"FailedNative",
       [] { return Journal{answered(native_record(owner_key(), 1), RemoteStatus::kFailed)}; }},
      {"SavedWithoutAnswer",
       [] {
         // Saved with no answer at all is accepted, whereas UnansweredSubmitted is refused.
         Record record = native_record(owner_key(), 1);
         record.status = OperationStatus::kSaved;
         return Journal{record};
       }},
      {"OneUnfinishedOneSettledNative",
       [] {
         // Different nonces give different signed payloads. Two native records share one stream,
         // which is allowed here only because the second is failed and so final.
         return Journal{native_record(owner_key(), 1, "7"),
                        answered(native_record(owner_key(), 2, "8"), RemoteStatus::kFailed)};
       }},
      {"UnfinishedPrivateInTwoGroups",
       [] {
         // The tags make the group ids differ in their last digit. That gives two unfinished
         // private records in separate streams, unlike TwoUnfinishedInOneGroup.
         return Journal{private_record(owner_key(), 1, journal_group('1')),
                        private_record(owner_key(), 2, journal_group('2'))};
       }},
      {"DeadlineJustBelowTwoToThe48",
       [] { return Journal{private_record(owner_key(), 1, journal_group(), "281474976710655")}; }},
      {"GroupWithoutRecipientsList",
       [] {
         // An absent recipients list is accepted, while RecipientNotInGroup shows that an empty
         // list refuses the recipient.
         records::Group group = journal_group();
         group.recipients.reset();
         return Journal{private_record(owner_key(), 1, group)};
       }},
  };
  // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_journal_records(c.make(), owner());
    EXPECT_TRUE(result) << result.error();
  }
}

// Both wallet codes and signer errors initialise expected, so either kind of code can be compared
// with the result.
struct FailureCase {
  const char* name;
  std::function<void(Journal&)> change;
  CoreError expected;
};

TEST(ValidateJournalRecords, Failures) {
  const FailureCase cases[] = {
      // Ids.
      {"OperationIdUpperCase",
       [](Journal& j) {
         // journal_id writes the variant digit in lower case, so this upper-case 'A' is the only
         // non-canonical part.
         std::get<records::NativeBody>(native_of(j).submission).operation_id =
             "00000000-0000-4000-A000-000000000001";
       },
       WalletErrorCode::kJournalCorrupt},
      {"OperationIdRepeated",
       [](Journal& j) {
         // Each record stays valid on its own. Only the repeat across records is wrong.
         std::get<records::PrivateBody>(private_of(j).submission).operation_id =
             std::get<records::NativeBody>(native_of(j).submission).operation_id;
       },
       WalletErrorCode::kJournalCorrupt},
      {"DraftIdRepeated",
       [](Journal& j) { private_of(j).view.draft_id = native_of(j).view.draft_id; },
       WalletErrorCode::kJournalCorrupt},
      // The view against the prepared transfer.
      {"AmountNotNormalised", [](Journal& j) { native_of(j).view.amount = "1.50"; },
       WalletErrorCode::kJournalMismatch},
      {"NativeAssetZrp", [](Journal& j) { native_of(j).view.asset = "ZRP"; },
       WalletErrorCode::kJournalMismatch},
      {"GroupNameDiffers", [](Journal& j) { private_of(j).view.group_name = "Другой"; },
       WalletErrorCode::kJournalMismatch},
      {"PrivateBodyWithExpectedHash",
       [](Journal& j) { private_of(j).expected_hash = "0x" + std::string(64, 'c'); },
       WalletErrorCode::kJournalMismatch},
      {"UnansweredSubmitted",
       [](Journal& j) { private_of(j).status = OperationStatus::kSubmitted; },
       WalletErrorCode::kJournalMismatch},
      {"ConfirmedAnswerRecordedAsUnknown",
       [](Journal& j) { native_of(j).status = OperationStatus::kUnknown; },
       WalletErrorCode::kJournalMismatch},
      {"ConfirmedAnswerRecordedAsFailed",
       [](Journal& j) { native_of(j).status = OperationStatus::kFailed; },
       WalletErrorCode::kJournalMismatch},
      {"TwoUnfinishedNative",
       [](Journal& j) { native_of(j) = native_record(owner_key(), 1, "9"); j.push_back(native_record(owner_key(), 3, "10")); },
       WalletErrorCode::kJournalStreamConflict},
      {"TwoUnfinishedInOneGroup",
       [](Journal& j) { j.push_back(private_record(owner_key(), 3)); },
       WalletErrorCode::kJournalStreamConflict},
      // The prepared transfer.
      {"NativeGas21001", [](Journal& j) { native_of(j).prepared.gas = "21001"; },
       WalletErrorCode::kPrepareMismatch},
      {"PrivateGas500001", [](Journal& j) { private_of(j).prepared.gas = "500001"; },
       WalletErrorCode::kPrepareMismatch},
      {"BalanceBelowAmount",
       [](Journal& j) { native_of(j).prepared.balance = "1499999999999999999"; },
       WalletErrorCode::kPrepareMismatch},
      {"ChainWithLeadingZero", [](Journal& j) { native_of(j).prepared.chain_id = "0263031"; },
       WalletErrorCode::kPrepareMismatch},
      {"GasPriceNotZero", [](Journal& j) { native_of(j).prepared.gas_price = "1"; },
       WalletErrorCode::kPrepareMismatch},
      {"RecipientNotInGroup",
       [](Journal& j) { private_of(j).group->recipients = std::vector<records::Recipient>{}; },
       WalletErrorCode::kPrepareMismatch},
      {"NativeWithToken",
       [](Journal& j) { native_of(j).prepared.token = repeated_address('e'); },
       WalletErrorCode::kPrepareMismatch},
      {"NativeNonceAbove64Bits",
       [](Journal& j) { native_of(j).prepared.nonce = "18446744073709551616"; },
       WalletErrorCode::kPrepareMismatch},
      {"ZeroAmount",
       [](Journal& j) {
         // Prepared and view amounts are changed together so they still agree and the only fault
         // is the zero amount.
         native_of(j).prepared.amount = "0";
         native_of(j).view.amount_base_units = "0";
       },
       WalletErrorCode::kInvalidAmount},
      {"ViewAmountNotDecimal", [](Journal& j) { native_of(j).view.amount = "1,5"; },
       WalletErrorCode::kInvalidAmount},
      {"DeadlineTwoToThe48",
       [](Journal& j) { private_of(j).prepared.deadline = "281474976710656"; },
       WalletErrorCode::kInvalidDeadline},
      {"DeadlineMissing", [](Journal& j) { private_of(j).prepared.deadline.reset(); },
       WalletErrorCode::kInvalidDeadline},
      {"GroupDecimals6", [](Journal& j) { private_of(j).group->decimals = 6; },
       WalletErrorCode::kInvalidGroup},
      // The service's last answer.
      {"AnswerForAnotherOperation",
       [](Journal& j) { native_of(j).remote->operation_id = testing::journal_id(99); },
       WalletErrorCode::kOperationMismatch},
      {"AnswerForAnotherAmount", [](Journal& j) { native_of(j).remote->amount = "1"; },
       WalletErrorCode::kOperationMismatch},
      {"NativeAnswerWithReceiptId",
       [](Journal& j) { native_of(j).remote->pelmora_transaction_id = "receipt"; },
       WalletErrorCode::kOperationMismatch},
      {"EmptyReceiptId",
       [](Journal& j) {
         // The private record is re-answered as submitted so that it carries a receipt id, which
         // is then emptied. An empty receipt id is refused, unlike an absent one on a queued
         // answer.
         private_of(j) = answered(private_record(owner_key(), 2), RemoteStatus::kSubmitted);
         private_of(j).remote->pelmora_transaction_id = "";
       },
       WalletErrorCode::kOperationMismatch},
      {"FailureCodeWithLineBreak",
       [](Journal& j) { native_of(j).remote->failure_code = "bad\ncode"; },
       WalletErrorCode::kOperationMismatch},
      {"NativeHashDiffers",
       [](Journal& j) { native_of(j).remote->transaction_hash = "0x" + std::string(64, 'c'); },
       WalletErrorCode::kHashMismatch},
      {"ConfirmedNativeWithoutHash",
       [](Journal& j) { native_of(j).remote->transaction_hash.reset(); },
       WalletErrorCode::kHashMismatch},
      {"FailedPrivateWithoutReceiptId",
       [](Journal& j) {
         // Failed is final, so a missing receipt id now yields kMissingReceiptId rather than being
         // allowed.
         private_of(j) = answered(private_record(owner_key(), 2), RemoteStatus::kFailed);
         private_of(j).remote->pelmora_transaction_id.reset();
       },
       WalletErrorCode::kMissingReceiptId},
      {"UpdatedBeforeCreated",
       [](Journal& j) { native_of(j).remote->updated_at = "2023-11-14T21:59:59.999Z"; },
       WalletErrorCode::kInvalidTimestamp},
      // The signer's texts, passed on unchanged.
      {"HashWithoutPrefix",
       [](Journal& j) {
         // The transaction hash is read with the signer's group-id parser, so its error comes back
         // unchanged for a hash without "0x".
         private_of(j) = answered(private_record(owner_key(), 2), RemoteStatus::kSubmitted);
         private_of(j).remote->transaction_hash = std::string(64, 'c');
       },
       signer::SignerError::kNoncanonicalGroup},
      {"CreatedAtNotATime", [](Journal& j) { native_of(j).remote->created_at = "yesterday"; },
       signer::SignerError::kInvalidTimestamp},
      {"NonceWithLeadingZero", [](Journal& j) { native_of(j).prepared.nonce = "07"; },
       signer::SignerError::kInvalidDecimalInteger},
      {"RecipientMixedCase",
       [](Journal& j) {
         // 39 twos plus 'A' make 40 hex digits in mixed case. The view gets the same text so that
         // only the case check fails.
         const std::string mixed = "0x" + std::string(39, '2') + "A";
         native_of(j).prepared.recipient = mixed;
         native_of(j).view.recipient = mixed;
       },
       signer::SignerError::kNoncanonicalAddress},
      {"NativeSignedByAnotherKey",
       [](Journal& j) {
         // The expected hash and the answer's hash follow the foreign raw transaction, so the
         // hashes stay consistent and only the payload check against the owner's transfer fails.
         Record theirs = native_record(other_key(), 1);
         std::get<records::NativeBody>(native_of(j).submission).raw_transaction =
             std::get<records::NativeBody>(theirs.submission).raw_transaction;
         native_of(j).expected_hash = theirs.expected_hash;
         native_of(j).remote->transaction_hash = theirs.expected_hash;
       },
       signer::SignerError::kNativePayloadMismatch},
      {"NativePayloadForAnotherNonce",
       [](Journal& j) { native_of(j).prepared.nonce = "8"; },
       signer::SignerError::kNativePayloadMismatch},
      {"PrivateSignedByAnotherKey",
       [](Journal& j) {
         // The request is kept and only the signature comes from the other key, so the request
         // itself still matches and only the signature check can fail.
         Record theirs = private_record(other_key(), 2);
         auto& request = std::get<records::PrivateBody>(private_of(j).submission).request;
         request.signature = std::get<records::PrivateBody>(theirs.submission).request.signature;
       },
       signer::SignerError::kInvalidPrivateSignature},
      {"PrivateRequestAltered",
       [](Journal& j) {
         // The request is altered after signing, so it no longer matches the prepared transfer it
         // claims to be.
         std::get<records::PrivateBody>(private_of(j).submission).request.value = "1";
       },
       signer::SignerError::kPrivatePayloadMismatch},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh base journal each time stops one case's change from leaking into the next.
    Journal journal = base_journal();
    c.change(journal);
    auto result = validate_journal_records(journal, owner());
    // ASSERT stops the case here, so error() is never read on a successful result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(ValidateJournalRecords, RecordsOfAnotherOwnerAreRefused) {
  // The same journal passes for its owner. Given another owner's address, the prepared sender no
  // longer matches.
  auto result = validate_journal_records(base_journal(), testing::address_of_key(other_key()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WalletErrorCode::kPrepareMismatch);
}

TEST(JournalHasUnfinishedRecord, OnlyConfirmedAndFailedAreFinal) {
  Journal journal = {answered(native_record(owner_key(), 1), RemoteStatus::kConfirmed),
                     answered(native_record(owner_key(), 2, "8"), RemoteStatus::kFailed)};
  EXPECT_FALSE(journal_has_unfinished_record(journal));
  EXPECT_FALSE(journal_has_unfinished_record({}));
  // Appending any one non-final status to a journal that is otherwise all final turns the answer
  // to true.
  for (OperationStatus status : {OperationStatus::kSaved, OperationStatus::kQueued,
                                 OperationStatus::kSubmitted, OperationStatus::kUnknown}) {
    Journal with_open = journal;
    with_open.push_back(native_record(owner_key(), 3, "9"));
    with_open.back().status = status;
    EXPECT_TRUE(journal_has_unfinished_record(with_open));
  }
}

}  // namespace
}  // namespace orvex::core
