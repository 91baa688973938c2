/*
 * Checks the product-token state functions one by one: the RFC 3339 writer against a table of edge
 * instants and against the signer's independent parser, the pending-entry rules one field at a
 * time, the ordering and conditions of the view section, session clearing, and loading the pending
 * file. The entry and operation helpers build fixtures with fixed ids, addresses and times, so
 * each test varies one thing against a known-good baseline. state_with assembles an OrvexState
 * directly, without any file or service.
 */
#include "core/orvex_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "signer/canonical.h"

namespace orvex::core {
namespace {

using testing::test_address;

// A valid pending entry. Its created_at is the text of 1,700,000,000,000 ms, and it expires 180
// seconds after that.
records::Saved entry(std::string id, std::string amount = "7") {
  return records::Saved{std::move(id), test_address(0x22), std::move(amount),
                        "2023-11-14T22:13:20Z", 1'700'000'180};
}

// Amount "9" and the set transaction hash tell a service-reported operation apart from one built
// by build_orvex_view out of a pending entry.
records::OperationV operation(std::string id, records::OperationStatus status) {
  records::OperationV op;
  op.operation_id = std::move(id);
  op.status = status;
  op.direction = records::OperationDirection::kOutgoing;
  op.from = test_address();
  op.recipient = test_address(0x22);
  op.amount = "9";
  op.created_at = "2023-11-14T22:00:00Z";
  op.updated_at = "2023-11-14T22:01:00Z";
  op.transaction_hash = "0x" + std::string(64, 'c');
  return op;
}

// Three distinct lowercase UUIDs that validate_pending_entries accepts.
constexpr const char* kIdA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kIdB = "22222222-2222-4222-a222-222222222222";
constexpr const char* kIdC = "33333333-3333-4333-b333-333333333333";

// ---- The createdAt format ----

struct TimeCase {
  std::int64_t millis;
  // A null text marks an instant the writer must refuse with kInvalidTime.
  const char* text;  // nullptr: INVALID_TIME
};

TEST(FormatUnixMillisRfc3339, Table) {
  // The cases cover the trimming of trailing fraction zeros (10 gives ".01"), a negative instant
  // via floor division (-1 gives ".999"), a leap day, both range bounds with the millisecond just
  // outside each, and the int64 extremes.
  const TimeCase cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {10, "1970-01-01T00:00:00.01Z"},
      {100, "1970-01-01T00:00:00.1Z"},
      {1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
      {1'700'000'000'000, "2023-11-14T22:13:20Z"},
      {951'782'400'000, "2000-02-29T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
      {-62'167'219'200'001, nullptr},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, nullptr},
      {std::numeric_limits<std::int64_t>::max(), nullptr},
      {std::numeric_limits<std::int64_t>::min(), nullptr},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.millis);
    auto text = format_unix_millis_rfc3339(c.millis);
    if (c.text == nullptr) {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), WalletErrorCode::kInvalidTime);
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.text);
    }
  }
}

// The step is 7,777,777,777 + 123 = 7,777,777,900 ms. It is not a whole number of seconds, so
// fractions vary, and the run covers the range in about 40,600 samples.
TEST(FormatUnixMillisRfc3339, ReadsBackThroughTheSignersParser) {
  // The signer's parser is written independently; every text written must read back to the
  // same instant, across leap years, month ends and both sides of the epoch.
  for (std::int64_t millis = -62'167'219'200'000; millis < 253'402'300'800'000;
       millis += 7'777'777'777'777 / 1000 + 123) {
    auto text = format_unix_millis_rfc3339(millis);
    ASSERT_TRUE(text) << millis;
    auto back = signer::parse_rfc3339_millis(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(*back, millis) << *text;
  }
}

// ---- Pending entries ----

TEST(ValidatePendingEntries, EachFieldRule) {
  struct Case {
    const char* name;
    void (*change)(records::Saved&);
    bool valid;
  };
  // Captureless lambdas convert to the plain function pointer in Case.
  const Case cases[] = {
      {"AsWritten", [](records::Saved&) {}, true},
      {"ZeroAmount", [](records::Saved& e) { e.amount = "0"; }, true},
      {"ExpiryIgnored", [](records::Saved& e) { e.expires_at = 0; }, true},
      {"UpperCaseId", [](records::Saved& e) { e.id = "11111111-1111-4111-8111-AAAAAAAAAAAA"; }, false},
      {"IdNotUuid", [](records::Saved& e) { e.id = "draft-1"; }, false},
      {"UpperCaseRecipient",
       [](records::Saved& e) { e.recipient = "0x" + std::string(40, 'A'); }, false},
      {"ZeroRecipient", [](records::Saved& e) { e.recipient = "0x" + std::string(40, '0'); }, false},
      {"AmountLeadingZero", [](records::Saved& e) { e.amount = "07"; }, false},
      {"AmountDecimalPoint", [](records::Saved& e) { e.amount = "1.5"; }, false},
      {"CreatedAtWithoutOffset", [](records::Saved& e) { e.created_at = "2023-11-14T22:13:20"; }, false},
  };
  // Only the second entry is changed and the first stays valid, so the result reflects the changed
  // field alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::Saved changed = entry(kIdB);
    c.change(changed);
    EXPECT_EQ(validate_pending_entries({entry(kIdA), changed}), c.valid);
  }
  // Repeated ids are not a reason to refuse the file.
  EXPECT_TRUE(validate_pending_entries({entry(kIdA), entry(kIdA)}));
  // An empty list is valid, as all_of gives true on no elements.
  EXPECT_TRUE(validate_pending_entries({}));
}

// ---- The product-token section of the view ----

OrvexState state_with(std::vector<records::Saved> pending,
                      std::vector<records::OperationV> history, bool profile) {
  OrvexState state;
  state.pending = std::move(pending);
  state.history = std::move(history);
  if (profile) state.profile = records::ProfileV{};
  return state;
}

std::vector<std::string> ids(const records::OrvexView& view) {
  std::vector<std::string> out;
  for (const auto& op : view.operations) out.push_back(op.operation_id);
  return out;
}

// Pending A, B, C with B in history. C and A come out reversed from their pending order, and B
// stays once at its history position, giving C, A, B.
TEST(BuildOrvexView, UnlistedPendingTransfersComeFirstLatestFirst) {
  OrvexState state = state_with({entry(kIdA, "100"), entry(kIdB), entry(kIdC)},
                                {operation(kIdB, records::OperationStatus::kConfirmed)}, true);
  state.balance = "500";
  records::OrvexView view = build_orvex_view(state, test_address(), true);
  EXPECT_TRUE(view.enabled);
  EXPECT_TRUE(view.ready);
  EXPECT_EQ(view.balance, "500");
  EXPECT_TRUE(view.legacy_pending);
  // kIdB is listed by the service and shown as the service reports it, once.
  EXPECT_EQ(ids(view), (std::vector<std::string>{kIdC, kIdA, kIdB}));
  // The listed operation is copied unchanged, amount "9" included, not rebuilt from the pending
  // entry.
  EXPECT_EQ(view.operations[2], operation(kIdB, records::OperationStatus::kConfirmed));

  // Index 1 is kIdA, built from its pending entry with amount "100".
  const records::OperationV& shown = view.operations[1];
  EXPECT_EQ(shown.status, records::OperationStatus::kUnknown);
  EXPECT_EQ(shown.direction, records::OperationDirection::kOutgoing);
  EXPECT_EQ(shown.from, test_address());
  EXPECT_EQ(shown.recipient, test_address(0x22));
  EXPECT_EQ(shown.amount, "100");
  EXPECT_EQ(shown.created_at, "2023-11-14T22:13:20Z");
  EXPECT_EQ(shown.updated_at, "2023-11-14T22:13:20Z");
  EXPECT_FALSE(shown.transaction_hash.has_value());
  EXPECT_FALSE(shown.failure_code.has_value());
}

TEST(BuildOrvexView, PendingTransfersNeedAProfileAndAnAddress) {
  const std::vector<records::OperationV> history = {
      operation(kIdB, records::OperationStatus::kSubmitted)};
  struct Case {
    bool profile;
    bool address;
    std::vector<std::string> shown;
  };
  // Lacking either the profile or the address drops the unlisted pending entry but keeps the
  // history.
  const Case cases[] = {
      {true, true, {kIdA, kIdB}},
      {false, true, {kIdB}},
      {true, false, {kIdB}},
  };
  for (const Case& c : cases) {
    OrvexState state = state_with({entry(kIdA)}, history, c.profile);
    std::optional<std::string> address;
    if (c.address) address = test_address();
    records::OrvexView view = build_orvex_view(state, address, false);
    EXPECT_EQ(view.ready, c.profile);
    EXPECT_FALSE(view.balance.has_value());
    EXPECT_FALSE(view.legacy_pending);
    EXPECT_EQ(ids(view), c.shown);
  }
}

// With no history, both entries are candidates, and the first one (amount "1") is the one shown.
TEST(BuildOrvexView, RepeatedPendingIdIsShownOnce) {
  OrvexState state = state_with({entry(kIdA, "1"), entry(kIdA, "2")}, {}, true);
  records::OrvexView view = build_orvex_view(state, test_address(), false);
  ASSERT_EQ(view.operations.size(), 1u);
  EXPECT_EQ(view.operations[0].amount, "1");
}

// Every session field is set beforehand, so the test proves each one is cleared.
TEST(ClearOrvexSession, KeepsOnlyThePendingListAndTheToken) {
  OrvexState state = state_with({entry(kIdA)}, {operation(kIdB, records::OperationStatus::kQueued)},
                                true);
  state.balance = "3";
  state.draft = OrvexDraft{};
  state.token_address = *signer::parse_lowercase_address(kOrvexTokenAddressText);
  clear_orvex_session(state);
  EXPECT_EQ(state.pending, (std::vector<records::Saved>{entry(kIdA)}));
  EXPECT_EQ(signer::address_text(state.token_address), kOrvexTokenAddressText);
  EXPECT_TRUE(state.history.empty());
  EXPECT_FALSE(state.profile.has_value());
  EXPECT_FALSE(state.balance.has_value());
  EXPECT_FALSE(state.draft.has_value());
}

// The file holds a repeated kIdA on purpose, and loading keeps it and the file order unchanged.
TEST(LoadPendingJournal, KeepsFileOrderAndStartsWithoutSessionData) {
  testing::ScratchFolder folder;
  records::JournalV file{*signer::parse_lowercase_address(kOrvexTokenAddressText), test_address(),
                         {entry(kIdC), entry(kIdA), entry(kIdB), entry(kIdA, "0")}};
  std::string bytes;
  records::write_journal_v(file, bytes);
  testing::write_file(folder / "orvex-pending.json", bytes);
  auto state = load_pending_journal(folder.path(), test_address());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->pending, file.pending);
  EXPECT_EQ(state->token_address, file.token);
  EXPECT_TRUE(state->history.empty());
  EXPECT_FALSE(state->profile.has_value());
  EXPECT_FALSE(state->draft.has_value());

  // The same file for a wallet without an address is refused, not ignored.
  EXPECT_EQ(load_pending_journal(folder.path(), std::nullopt).error(),
            WalletErrorCode::kOrvexJournalMismatch);
}

// No file exists, so no address check runs and loading succeeds with an empty list.
TEST(LoadPendingJournal, AbsentFileGivesAnEmptyListAlsoWithoutAnAddress) {
  testing::ScratchFolder folder;
  auto state = load_pending_journal(folder.path(), std::nullopt);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->pending.empty());
  EXPECT_EQ(signer::address_text(state->token_address), kOrvexTokenAddressText);
}

}  // namespace
}  // namespace orvex::core
