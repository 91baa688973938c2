#include "core/orvex_refresh.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace orvex::core {
namespace {

using records::OperationDirection;
using records::OperationStatus;
using testing::test_address;

constexpr const char* kIdA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kIdB = "22222222-2222-4222-a222-222222222222";
constexpr const char* kIdC = "33333333-3333-4333-b333-333333333333";

// An outgoing confirmed transfer from the test wallet that passes every rule.
records::OperationV good_operation(std::string id = kIdA,
                                   OperationStatus status = OperationStatus::kConfirmed) {
  records::OperationV op;
  op.operation_id = std::move(id);
  op.status = status;
  op.direction = OperationDirection::kOutgoing;
  op.from = test_address();
  op.recipient = test_address(0x22);
  op.amount = "12345";
  op.created_at = "2023-11-14T22:00:00Z";
  op.updated_at = "2023-11-14T22:01:00Z";
  op.transaction_hash = "0x" + std::string(64, 'c');
  return op;
}

records::Saved saved(std::string id) {
  return records::Saved{std::move(id), test_address(0x22), "12345", "2023-11-14T22:13:20Z",
                        1'700'000'180};
}

// ---- validate_history_operation ----

struct HistoryCase {
  const char* what;
  std::function<void(records::OperationV&)> change;
  const char* expected;  // nullptr: accepted
};

TEST(ValidateHistoryOperation, Table) {
  const std::string wallet = test_address();
  const std::string other = test_address(0x22);
  const HistoryCase cases[] = {
      {"as made", [](records::OperationV&) {}, nullptr},
      {"upper-case operation id",
       [](records::OperationV& op) { op.operation_id = "11111111-1111-4111-8111-11111111111A"; },
       "INVALID_ORVEX_HISTORY"},
      {"from not hexadecimal", [](records::OperationV& op) { op.from[2] = 'x'; },
       "INVALID_ORVEX_HISTORY"},
      {"from in upper case",
       [](records::OperationV& op) {
         for (std::size_t i = 2; i < op.from.size(); ++i) {
           op.from[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(op.from[i])));
         }
       },
       "INVALID_ORVEX_HISTORY"},
      {"zero recipient",
       [](records::OperationV& op) { op.recipient = "0x" + std::string(40, '0'); },
       "INVALID_ORVEX_HISTORY"},
      {"amount with a leading zero", [](records::OperationV& op) { op.amount = "012"; },
       "invalid decimal integer"},
      {"amount of 79 digits", [](records::OperationV& op) { op.amount = std::string(79, '9'); },
       "integer out of range"},
      {"zero amount", [](records::OperationV& op) { op.amount = "0"; }, "INVALID_ORVEX_HISTORY"},
      {"unreadable createdAt", [](records::OperationV& op) { op.created_at = "yesterday"; },
       "invalid timestamp"},
      {"unreadable updatedAt", [](records::OperationV& op) { op.updated_at = "2023-11-14"; },
       "invalid timestamp"},
      {"updated before created",
       [](records::OperationV& op) { op.updated_at = "2023-11-14T21:59:59.999Z"; },
       "INVALID_ORVEX_HISTORY"},
      {"updated equals created (other offset)",
       [](records::OperationV& op) { op.updated_at = "2023-11-15T01:00:00+03:00"; }, nullptr},
      {"to itself", [&](records::OperationV& op) { op.recipient = op.from; },
       "INVALID_ORVEX_HISTORY"},
      {"outgoing from someone else", [&](records::OperationV& op) { op.from = test_address(0x33); },
       "INVALID_ORVEX_HISTORY"},
      {"incoming, confirmed, to the wallet",
       [&](records::OperationV& op) {
         op.direction = OperationDirection::kIncoming;
         op.from = other;
         op.recipient = wallet;
       },
       nullptr},
      {"incoming, submitted",
       [&](records::OperationV& op) {
         op.direction = OperationDirection::kIncoming;
         op.from = other;
         op.recipient = wallet;
         op.status = OperationStatus::kSubmitted;
       },
       "INVALID_ORVEX_HISTORY"},
      {"incoming to someone else",
       [&](records::OperationV& op) { op.direction = OperationDirection::kIncoming; },
       "INVALID_ORVEX_HISTORY"},
      {"hash without prefix", [](records::OperationV& op) { op.transaction_hash = std::string(64, 'C'); },
       nullptr},
      {"hash with 0X and mixed case",
       [](records::OperationV& op) { op.transaction_hash = "0X" + std::string(32, 'a') + std::string(32, 'F'); },
       nullptr},
      {"hash of 63 digits",
       [](records::OperationV& op) { op.transaction_hash = "0x" + std::string(63, 'c'); },
       "INVALID_ORVEX_HISTORY"},
      {"hash with a non-digit",
       [](records::OperationV& op) { op.transaction_hash = "0x" + std::string(63, 'c') + "g"; },
       "INVALID_ORVEX_HISTORY"},
      {"confirmed without hash", [](records::OperationV& op) { op.transaction_hash.reset(); },
       "INVALID_ORVEX_HISTORY"},
      {"submitted without hash",
       [](records::OperationV& op) {
         op.status = OperationStatus::kSubmitted;
         op.transaction_hash.reset();
       },
       nullptr},
      {"failed with any failure code",
       [](records::OperationV& op) {
         op.status = OperationStatus::kFailed;
         op.transaction_hash.reset();
         op.failure_code = "\x01 anything";
       },
       nullptr},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    records::OperationV op = good_operation();
    c.change(op);
    auto checked = validate_history_operation(op, wallet);
    if (c.expected == nullptr) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.expected);
    }
  }
}

// ---- retain_unsettled_pending ----

TEST(RetainUnsettledPending, DropsOnlyEntriesWhoseOperationIsFinal) {
  const std::vector<records::Saved> pending = {saved(kIdA), saved(kIdB), saved(kIdC)};
  struct Case {
    const char* what;
    std::vector<records::OperationV> history;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"nothing listed", {}, {kIdA, kIdB, kIdC}},
      {"confirmed and failed drop",
       {good_operation(kIdA, OperationStatus::kConfirmed), good_operation(kIdC, OperationStatus::kFailed)},
       {kIdB}},
      {"no unfinished status drops",
       {good_operation(kIdA, OperationStatus::kSaved), good_operation(kIdB, OperationStatus::kQueued),
        good_operation(kIdC, OperationStatus::kUnknown)},
       {kIdA, kIdB, kIdC}},
      {"submitted stays, order kept",
       {good_operation(kIdB, OperationStatus::kFailed), good_operation(kIdC, OperationStatus::kSubmitted)},
       {kIdA, kIdC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> kept;
    for (const records::Saved& entry : retain_unsettled_pending(pending, c.history)) {
      kept.push_back(entry.id);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(RetainUnsettledPending, AnExpiredEntryStaysWhileItsOutcomeIsUnknown) {
  records::Saved old = saved(kIdA);
  old.expires_at = 1;  // long past
  auto kept = retain_unsettled_pending({old}, {good_operation(kIdB)});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], old);
}

// ---- has_unfinished_operations ----

TEST(HasUnfinishedOperations, CountsPendingAndHistoryWithoutASession) {
  testing::ScratchFolder folder;
  auto clock = testing::make_fake_clock();
  WalletCore core = testing::open_test_core(folder.path(), clock);
  EXPECT_FALSE(has_unfinished_operations(core));

  core.orvex.history = {good_operation(kIdA, OperationStatus::kConfirmed),
                        good_operation(kIdB, OperationStatus::kFailed)};
  EXPECT_FALSE(has_unfinished_operations(core));
  core.orvex.history.push_back(good_operation(kIdC, OperationStatus::kSubmitted));
  EXPECT_TRUE(has_unfinished_operations(core));

  // A lock clears the history; the pending list alone still counts.
  core.orvex.pending = {saved(kIdA)};
  lock_wallet(core);
  EXPECT_TRUE(core.orvex.history.empty());
  EXPECT_TRUE(has_unfinished_operations(core));
  core.orvex.pending.clear();
  EXPECT_FALSE(has_unfinished_operations(core));

  // An unfinished record of the older route's journal counts too; a finished one does not.
  core.journal.resize(1);
  core.journal[0].status = OperationStatus::kConfirmed;
  EXPECT_FALSE(has_unfinished_operations(core));
  core.journal[0].status = OperationStatus::kUnknown;
  EXPECT_TRUE(has_unfinished_operations(core));
}

}  // namespace
}  // namespace orvex::core
