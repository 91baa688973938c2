/*
 * Tests the product-token refresh from the wallet core's side: the table of history rules, the two
 * pending-list filters and the unfinished-operations test as plain calls, then the poll and
 * refresh entry points through a fixture. The fixture holds an unlocked, logged-in wallet with a
 * fake clock. After each call it checks what changed in core().orvex and, through the pending
 * file, what was written to disk. Each fixture test builds its own folder, clock and core. Within
 * one test, a later refresh starts from the pending list and state that the earlier calls left
 * behind.
 */
#include "core/orvex_refresh.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "core/orvex_test_support.h"
#include "core/orvex_transfer.h"
#include "core/test_support.h"
#include "records/interface.h"
#include "storage/app_data.h"

namespace orvex::core {
namespace {

using records::OperationDirection;
using records::OperationStatus;
using testing::test_address;

// Three distinct canonical lowercase UUIDs. They pass the id rule, so tests can tell from the ids
// alone which entries a filter kept and in which order.
constexpr const char* kIdA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kIdB = "22222222-2222-4222-a222-222222222222";
constexpr const char* kIdC = "33333333-3333-4333-b333-333333333333";

// An outgoing confirmed transfer from the test wallet that passes every rule.
records::OperationV good_operation(std::string id = kIdA,
                                   OperationStatus status = OperationStatus::kConfirmed) {
  // Starts from a record that breaks no rule, so a test changes one field and any refusal comes
  // from that field alone.
  records::OperationV op;
  op.operation_id = std::move(id);
  op.status = status;
  op.direction = OperationDirection::kOutgoing;
  op.from = test_address();
  op.recipient = test_address(0x22);
  op.amount = "12345";
  // updated_at is one minute after created_at, so the default order of the two instants is
  // accepted.
  op.created_at = "2023-11-14T22:00:00Z";
  op.updated_at = "2023-11-14T22:01:00Z";
  // The prefix plus 64 digits forms a valid hash. One is required because the default status is
  // confirmed.
  op.transaction_hash = "0x" + std::string(64, 'c');
  return op;
}

// Uses test_address(0x22) and amount "12345", the same recipient and amount as good_operation, so
// an operation reported for this entry matches it. The expiry 1'700'000'180 is the kExpiry of the
// drop test below.
records::Saved saved(std::string id) {
  return records::Saved{std::move(id), test_address(0x22), "12345", "2023-11-14T22:13:20Z",
                        1'700'000'180};
}

// ---- validate_history_operation ----

struct HistoryCase {
  // Names the row in SCOPED_TRACE output.
  const char* what;
  // Changes a fresh copy of good_operation.
  std::function<void(records::OperationV&)> change;
  const char* expected;  // nullptr: accepted
};

// Each row changes one thing from good_operation, so a refusal points at the rule that row breaks.
TEST(ValidateHistoryOperation, Table) {
  const std::string wallet = test_address();
  const std::string other = test_address(0x22);
  // Lowercase expected texts are the signer's messages, passed on unchanged; upper-case ones are
  // the core's error codes. Worked cases: 79 nines exceed 2^256, a 78-digit number, so the range
  // check fires. "2023-11-15T01:00:00+03:00" is 22:00:00Z, equal to createdAt, so it passes.
  // 21:59:59.999Z is one millisecond before createdAt, so it fails.
  const HistoryCase cases[] = {
      {"as made", [](records::OperationV&) {}, nullptr},
      {"upper-case operation id",
       [](records::OperationV& op) { op.operation_id = "11111111-1111-4111-8111-11111111111A"; },
       "INVALID_ORVEX_HISTORY"},
      {"from not hexadecimal", [](records::OperationV& op) { op.from[2] = 'x'; },
       "INVALID_ORVEX_HISTORY"},
      {"from in upper case",
       [](records::OperationV& op) {
         // Starts at index 2 to skip the "0x". Only the hex digits become upper case, so the text
         // stays valid hexadecimal but is no longer canonical lowercase.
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
         // An incoming operation needs the wallet as recipient and a confirmed status.
         // good_operation is already confirmed, so only the direction and the two parties change.
         op.direction = OperationDirection::kIncoming;
         op.from = other;
         op.recipient = wallet;
       },
       nullptr},
      {"incoming, submitted",
       [&](records::OperationV& op) {
         // Identical to the accepted incoming row except for the status, so the refusal comes from
         // the rule that incoming operations must be confirmed.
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
         // A submitted operation may lack a hash; only confirmed ones must carry one.
         op.status = OperationStatus::kSubmitted;
         op.transaction_hash.reset();
       },
       nullptr},
      {"failed with any failure code",
       [](records::OperationV& op) {
         // A control byte in the failure code is still accepted, which shows its contents are not
         // examined.
         op.status = OperationStatus::kFailed;
         op.transaction_hash.reset();
         op.failure_code = "\x01 anything";
       },
       nullptr},
  };
  // Every row starts from a fresh good_operation, so changes never add up across rows.
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    records::OperationV op = good_operation();
    c.change(op);
    auto checked = validate_history_operation(op, wallet);
    if (c.expected == nullptr) {
      // The error is streamed only to explain an unexpected refusal.
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      // text() yields either the signer's message or the code's upper-case name, so one column
      // covers both kinds of error.
      EXPECT_EQ(checked.error().text(), c.expected);
    }
  }
}

// ---- retain_unsettled_pending ----

TEST(RetainUnsettledPending, DropsOnlyEntriesWhoseOperationIsFinal) {
  // The list order A, B, C lets each case check that the survivors keep their relative order.
  const std::vector<records::Saved> pending = {saved(kIdA), saved(kIdB), saved(kIdC)};
  struct Case {
    const char* what;
    std::vector<records::OperationV> history;
    std::vector<std::string> kept;
  };
  // Only confirmed and failed count as final. Saved, queued, unknown and submitted leave their
  // entry in place.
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
    // The list is passed by value, so `pending` is copied and every case starts from all three
    // entries.
    for (const records::Saved& entry : retain_unsettled_pending(pending, c.history)) {
      kept.push_back(entry.id);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(RetainUnsettledPending, AnExpiredEntryStaysWhileItsOutcomeIsUnknown) {
  records::Saved old = saved(kIdA);
  // An expiry this far in the past still drops nothing, because no history operation names kIdA.
  old.expires_at = 1;  // long past
  auto kept = retain_unsettled_pending({old}, {good_operation(kIdB)});
  ASSERT_EQ(kept.size(), 1u);
  // The whole entry is compared, so it comes back unchanged and not just with the same id.
  EXPECT_EQ(kept[0], old);
}

// ---- drop_lapsed_unknown_pending ----

TEST(DropLapsedUnknownPending, OnlyUnknownEntriesAtLeastTheGracePastTheirExpiry) {
  // Equals the expiry that saved() gives every entry.
  constexpr std::uint64_t kExpiry = 1'700'000'180;
  // (1'700'000'180 + 600) * 1000 = 1'700'000'780'000, the first millisecond at which an unknown
  // entry lapses.
  constexpr std::int64_t kEdgeMillis = static_cast<std::int64_t>(kExpiry + kUnknownPendingGraceSeconds) * 1000;
  records::Saved near_max = saved(kIdB);
  // Adding the 600-second grace to this value would pass uint64's maximum. The check after the
  // loop shows the entry is still kept and does not wrap to a past second.
  near_max.expires_at = std::numeric_limits<std::uint64_t>::max() - 1;
  struct Case {
    const char* what;
    std::vector<std::string> not_found;
    std::vector<records::OperationV> history;
    std::int64_t wall_millis;
    std::vector<std::string> kept;
  };
  // Traces: kEdgeMillis - 1 falls in second 1'700'000'779, one short of 1'700'000'780, so A stays.
  // Only ids in not_found can go, and a history listing overrides the 404. A wall clock of 0 is
  // long before every expiry.
  const Case cases[] = {
      {"at the edge", {kIdA}, {}, kEdgeMillis, {kIdB, kIdC}},
      {"one millisecond before the edge", {kIdA}, {}, kEdgeMillis - 1, {kIdA, kIdB, kIdC}},
      {"a second before the edge", {kIdA}, {}, kEdgeMillis - 1000, {kIdA, kIdB, kIdC}},
      {"long after the edge", {kIdA, kIdC}, {}, kEdgeMillis + 86'400'000, {kIdB}},
      {"known to the service (no 404)", {}, {}, kEdgeMillis + 86'400'000, {kIdA, kIdB, kIdC}},
      {"listed by the history despite the 404", {kIdA},
       {good_operation(kIdA, OperationStatus::kSubmitted)}, kEdgeMillis, {kIdA, kIdB, kIdC}},
      {"clock before the epoch reads 0", {kIdA, kIdB, kIdC}, {}, 0, {kIdA, kIdB, kIdC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> kept;
    // Each case gets a fresh three-entry list in A, B, C order.
    for (const records::Saved& entry : drop_lapsed_unknown_pending(
             {saved(kIdA), saved(kIdB), saved(kIdC)}, c.not_found, c.history, c.wall_millis)) {
      kept.push_back(entry.id);
    }
    EXPECT_EQ(kept, c.kept);
  }
  // An expiry at the top of the range never lapses (no wrap-around to a past second).
  EXPECT_EQ(drop_lapsed_unknown_pending({near_max}, {kIdB}, {}, std::numeric_limits<std::int64_t>::max()).size(),
            1u);
}

// ---- has_unfinished_operations ----

TEST(HasUnfinishedOperations, CountsPendingAndHistoryWithoutASession) {
  testing::ScratchFolder folder;
  auto clock = testing::make_fake_clock();
  WalletCore core = testing::open_test_core(folder.path(), clock);
  // A freshly opened core has no journal records, no pending entries and no history.
  EXPECT_FALSE(has_unfinished_operations(core));

  core.orvex.history = {good_operation(kIdA, OperationStatus::kConfirmed),
                        good_operation(kIdB, OperationStatus::kFailed)};
  // Confirmed and failed are both final, so this history alone is not unfinished.
  EXPECT_FALSE(has_unfinished_operations(core));
  core.orvex.history.push_back(good_operation(kIdC, OperationStatus::kSubmitted));
  EXPECT_TRUE(has_unfinished_operations(core));

  // A lock clears the history; the pending list alone still counts.
  core.orvex.pending = {saved(kIdA)};
  // The lock empties the history but keeps the pending list, so the next check is true only
  // because of the pending entry.
  lock_wallet(core);
  EXPECT_TRUE(core.orvex.history.empty());
  EXPECT_TRUE(has_unfinished_operations(core));
  core.orvex.pending.clear();
  EXPECT_FALSE(has_unfinished_operations(core));

  // An unfinished record of the older route's journal counts too; a finished one does not.
  core.journal.resize(1);
  core.journal[0].status = OperationStatus::kConfirmed;
  EXPECT_FALSE(has_unfinished_operations(core));
  // The unknown status counts as unfinished.
  core.journal[0].status = OperationStatus::kUnknown;
  EXPECT_TRUE(has_unfinished_operations(core));
}

// ---- The refresh with a ticket ----

constexpr std::int64_t kNowMillis = 1'700'000'000'000;

// An unlocked, logged-in wallet that has not been refreshed yet.
class OrvexRefresh : public ::testing::Test {
 protected:
  // The clock starts at second 1'700'000'000, 180 seconds before saved()'s expiry. The session
  // runs until 1'000 seconds after that. core_ is an optional so the core can be built in the
  // body, once folder_ and clock_ exist.
  OrvexRefresh() : clock_(testing::make_fake_clock(kNowMillis)) {
    core_.emplace(testing::open_test_core(folder_.path(), clock_));
    testing::install_test_key(core(), testing::test_signer());
    testing::start_test_session(core(), kNowMillis + 1'000'000);
  }

  WalletCore& core() { return *core_; }
  std::string wallet() const { return test_address(); }
  // Issued again from the current state on every call. After a session change it gives a current
  // ticket, while one taken earlier does not.
  Ticket ticket() { return orvex_ticket(core()).value(); }

  // Sets the pending list and writes it, as confirmations would have.
  void set_pending(std::vector<records::Saved> entries) {
    // Writes the file as well, so tests can see through pending_on_disk or the file's presence
    // whether a refresh rewrote it.
    core().orvex.pending = std::move(entries);
    ASSERT_TRUE(save_pending_file(core()));
  }

  records::OperationV report(const records::Saved& entry, OperationStatus status) {
    // What the service would report for this entry: the same id, recipient and amount, sent from
    // the wallet, with the given status.
    return testing::reported(entry, wallet(), status);
  }

  // The profile is always the valid one for the wallet. A failure therefore comes from the
  // history, the polled list, the balance or the check against the pending list.
  CoreStatus refresh(const std::vector<records::OperationV>& history,
                     const std::vector<records::OperationV>& polled = {},
                     std::string balance = "50000",
                     const std::vector<std::string>& not_found = {}) {
    return accept_orvex_refresh(core(), ticket(),
                                testing::profile_body(testing::orvex_profile(wallet())),
                                testing::balance_body(balance), testing::history_body(history),
                                polled, not_found);
  }

  std::vector<std::string> pending_ids() {
    std::vector<std::string> ids;
    for (const records::Saved& entry : core().orvex.pending) ids.push_back(entry.id);
    return ids;
  }

  // The pending list as "orvex-pending.json" holds it now.
  std::vector<records::Saved> pending_on_disk() {
    // Throws if the file does not parse. It also checks that the file names this token and wallet,
    // not just the entries.
    auto file = records::parse_journal_v_json(testing::read_file(folder_ / kPendingFileName));
    if (!file) throw std::runtime_error("pending file unreadable");
    EXPECT_EQ(file->token, core().orvex.token_address);
    EXPECT_EQ(file->address, wallet());
    return file->pending;
  }

  testing::ScratchFolder folder_;
  std::shared_ptr<testing::FakeClock> clock_;
  std::optional<WalletCore> core_;
};

// Tickets that differ only in core instance or only in wallet address each list nothing.
TEST_F(OrvexRefresh, PendingIdsOnlyForACurrentTicket) {
  set_pending({saved(kIdA), saved(kIdB)});
  Ticket current = ticket();
  EXPECT_EQ(pending_orvex_ids(core(), current), (std::vector<std::string>{kIdA, kIdB}));

  Ticket other_core = ticket();
  other_core.instance_id = new_uuid_text();
  EXPECT_TRUE(pending_orvex_ids(core(), other_core).empty());
  Ticket other_wallet = ticket();
  other_wallet.wallet_address = test_address(0x33);
  EXPECT_TRUE(pending_orvex_ids(core(), other_wallet).empty());

  // No idle rule and no session test: a current ticket still lists after the session lapsed.
  core().session.reset();
  // Resetting the session value is not a session test the ticket depends on, so it still lists.
  EXPECT_EQ(pending_orvex_ids(core(), current).size(), 2u);
  // After end_session the same ticket no longer describes the current state, so nothing is listed.
  end_session(core());
  EXPECT_TRUE(pending_orvex_ids(core(), current).empty());
}

TEST_F(OrvexRefresh, PollAnswers) {
  const records::Saved entry = saved(kIdA);
  // A submitted outgoing report of entry A is the operation the accepted case must return
  // unchanged.
  const records::OperationV submitted = report(entry, OperationStatus::kSubmitted);
  records::OperationV incoming = submitted;
  incoming.direction = OperationDirection::kIncoming;
  incoming.from = test_address(0x22);
  incoming.recipient = wallet();
  records::OperationV unconfirmed = report(entry, OperationStatus::kConfirmed);
  unconfirmed.transaction_hash.reset();
  const std::string body = testing::operation_body(submitted);

  struct Case {
    const char* what;
    std::string polled;
    std::string body;
    const char* error;  // nullptr: accepted
  };
  // The incoming answer polled under kIdB fails the history rules rather than the id check, so
  // validation comes before the id comparison. The last body is padded with spaces to exactly one
  // byte over the limit.
  const Case cases[] = {
      {"the polled operation", kIdA, body, nullptr},
      {"another operation", kIdB, body, "ORVEX_OPERATION_MISMATCH"},
      {"incoming, not confirmed", kIdA, testing::operation_body(incoming), "INVALID_ORVEX_HISTORY"},
      {"incoming, not confirmed, for another id (checked before the id)", kIdB,
       testing::operation_body(incoming), "INVALID_ORVEX_HISTORY"},
      {"confirmed without a hash", kIdA, testing::operation_body(unconfirmed),
       "INVALID_ORVEX_HISTORY"},
      {"not an operation", kIdA, "{\"operationId\":1}", "INVALID_RESPONSE"},
      {"one byte over the limit", kIdA, body + std::string(kMaxResponseBytes + 1 - body.size(), ' '),
       "RESPONSE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto operation = accept_orvex_operation(core(), ticket(), c.polled, c.body);
    if (c.error == nullptr) {
      ASSERT_TRUE(operation) << operation.error();
      EXPECT_EQ(*operation, submitted);
    } else {
      ASSERT_FALSE(operation);
      EXPECT_EQ(operation.error().text(), c.error);
    }
    // Accepting or refusing a poll answer never touches the held history.
    EXPECT_TRUE(core().orvex.history.empty());
  }

  // A ticket of another kind is refused even though it is current.
  auto wrong_kind = profile_ticket(core()).value();
  EXPECT_EQ(accept_orvex_operation(core(), wrong_kind, kIdA, body).error(),
            WalletErrorCode::kWrongTicket);
  Ticket old = ticket();
  end_session(core());
  testing::start_test_session(core(), kNowMillis + 1'000'000);
  // A ticket taken before the session ended and restarted is stale.
  EXPECT_EQ(accept_orvex_operation(core(), old, kIdA, body).error(), WalletErrorCode::kStaleTicket);
}

TEST_F(OrvexRefresh, AcceptedRefreshHoldsProfileBalanceAndHistory) {
  const records::OperationV listed = good_operation(kIdA, OperationStatus::kConfirmed);
  // First refresh for this fixture; the profile, balance and history were all unset before it.
  ASSERT_TRUE(refresh({listed}, {}, "50000"));
  EXPECT_EQ(core().orvex.profile, testing::orvex_profile(wallet()));
  EXPECT_EQ(core().orvex.balance, "50000");
  EXPECT_EQ(core().orvex.history, std::vector<records::OperationV>{listed});

  // The next accepted refresh replaces all three.
  ASSERT_TRUE(refresh({}, {}, "0"));
  EXPECT_EQ(core().orvex.balance, "0");
  EXPECT_TRUE(core().orvex.history.empty());
}

TEST_F(OrvexRefresh, RefusedProfilesBalancesAndBodies) {
  using Profile = records::ProfileV;
  struct Case {
    const char* what;
    std::function<void(Profile&, std::string& balance, std::string& history)> change;
    const char* error;
  };
  std::vector<records::OperationV> hundred;
  // new_uuid_text gives each entry its own id, so only the count can break the 100-entry limit.
  for (int i = 0; i < 100; ++i) hundred.push_back(good_operation(new_uuid_text()));
  std::vector<records::OperationV> hundred_one = hundred;
  hundred_one.push_back(good_operation(new_uuid_text()));
  const std::string too_long = testing::history_body(hundred_one);
  const std::string full = testing::history_body(hundred);
  // Pads a body with spaces to exactly one byte over kMaxResponseBytes.
  const auto big = [](std::string body) {
    return body + std::string(kMaxResponseBytes + 1 - body.size(), ' ');
  };

  const Case cases[] = {
      {"protocol 2", [](Profile& p, std::string&, std::string&) { p.protocol = 2; },
       "INVALID_ORVEX_PROFILE"},
      {"another chain", [](Profile& p, std::string&, std::string&) { p.chain_id = 1; },
       "INVALID_ORVEX_PROFILE"},
      {"another token",
       [](Profile& p, std::string&, std::string&) { p.token.bytes[19] ^= 1; },
       "INVALID_ORVEX_PROFILE"},
      {"symbol v", [](Profile& p, std::string&, std::string&) { p.symbol = "v"; },
       "INVALID_ORVEX_PROFILE"},
      {"18 decimals", [](Profile& p, std::string&, std::string&) { p.decimals = 18; },
       "INVALID_ORVEX_PROFILE"},
      {"another wallet",
       [](Profile& p, std::string&, std::string&) { p.address = test_address(0x33); },
       "INVALID_ORVEX_PROFILE"},
      {"the wallet checksummed",
       [](Profile& p, std::string&, std::string&) {
         // The same wallet written in checksummed case is refused, so the profile address must be
         // exact lowercase text.
         p.address = signer::checksummed_address_text(signer::parse_lowercase_address(p.address).value());
       },
       "INVALID_ORVEX_PROFILE"},
      {"balance with a leading zero",
       [](Profile&, std::string& b, std::string&) { b = testing::balance_body("01"); },
       "INVALID_ORVEX_PROFILE"},
      {"balance not digits",
       [](Profile&, std::string& b, std::string&) { b = testing::balance_body("1.5"); },
       "INVALID_ORVEX_PROFILE"},
      {"101 history entries", [&](Profile&, std::string&, std::string& h) { h = too_long; },
       "INVALID_ORVEX_PROFILE"},
      {"a repeated operation id",
       [](Profile&, std::string&, std::string& h) {
         // kIdA appears twice, with kIdB between the two copies.
         h = testing::history_body({good_operation(kIdA), good_operation(kIdB), good_operation(kIdA)});
       },
       "INVALID_ORVEX_HISTORY"},
      {"an entry that breaks a rule",
       [](Profile&, std::string&, std::string& h) {
         records::OperationV op = good_operation(kIdB);
         // The second entry breaks the non-zero amount rule, so one bad entry refuses the whole
         // history.
         op.amount = "0";
         h = testing::history_body({good_operation(kIdA), op});
       },
       "INVALID_ORVEX_HISTORY"},
      {"balance too large",
       [&](Profile&, std::string& b, std::string&) { b = big(testing::balance_body("1")); },
       "RESPONSE_TOO_LARGE"},
      {"history not a history", [](Profile&, std::string&, std::string& h) { h = "[]"; },
       "INVALID_RESPONSE"},
      {"history too large", [&](Profile&, std::string&, std::string& h) { h = big(full); },
       "RESPONSE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile profile = testing::orvex_profile(wallet());
    std::string balance = testing::balance_body("50000");
    std::string history = testing::history_body({});
    c.change(profile, balance, history);
    auto refreshed = accept_orvex_refresh(core(), ticket(), testing::profile_body(profile),
                                          balance, history, {}, {});
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().text(), c.error);
    // Nothing was accepted earlier in this test, so unset profile and balance show that no refused
    // refresh stored anything.
    EXPECT_FALSE(core().orvex.profile.has_value());
    EXPECT_FALSE(core().orvex.balance.has_value());
  }

  // The profile body is read before the balance and the history.
  auto first = accept_orvex_refresh(core(), ticket(), "{}", big(testing::balance_body("1")), "x", {}, {});
  // The profile "{}" is invalid and the balance is too large as well. kInvalidResponse shows the
  // profile body was judged first.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), WalletErrorCode::kInvalidResponse);
  // A hundred entries are the most a history may hold.
  EXPECT_TRUE(accept_orvex_refresh(core(), ticket(),
                                   testing::profile_body(testing::orvex_profile(wallet())),
                                   testing::balance_body("1"), full, {}, {}));
}

TEST_F(OrvexRefresh, PolledOperationsTheHistoryLacksStandInFront) {
  const records::OperationV h1 = good_operation(kIdA);
  const records::OperationV h2 = good_operation(kIdB, OperationStatus::kFailed);
  const std::string p1 = "44444444-4444-4444-8444-444444444444";
  const std::string p2 = "55555555-5555-4555-9555-555555555555";
  records::OperationV h1_polled = h1;
  // Differs from the history's copy only in status, to show which copy survives the merge.
  h1_polled.status = OperationStatus::kSubmitted;  // the history's own copy wins

  // The polled order is p1, then h1_polled, then p2. h1_polled is already listed and is left out.
  // The other two go in front, last polled first: p2, p1, kIdA, kIdB.
  ASSERT_TRUE(refresh({h1, h2}, {good_operation(p1, OperationStatus::kQueued), h1_polled,
                                 good_operation(p2, OperationStatus::kSubmitted)}));
  std::vector<std::string> order;
  for (const records::OperationV& op : core().orvex.history) order.push_back(op.operation_id);
  EXPECT_EQ(order, (std::vector<std::string>{p2, p1, kIdA, kIdB}));
  // Position 2 holds the history's confirmed h1, not the submitted polled copy.
  EXPECT_EQ(core().orvex.history[2], h1);

  // A polled operation is judged with the rest.
  records::OperationV broken = good_operation(kIdC);
  // createdAt now falls after updatedAt, so this operation fails even though it was only polled.
  broken.created_at = "2024-01-01T00:00:00Z";
  EXPECT_EQ(refresh({h1}, {broken}).error(), WalletErrorCode::kInvalidOrvexHistory);
}

TEST_F(OrvexRefresh, SettledEntriesAreDroppedAndTheFileRewritten) {
  const records::Saved a = saved(kIdA);
  const records::Saved b = saved(kIdB);
  const records::Saved c = saved(kIdC);
  set_pending({a, b, c});

  // A refresh that settles nothing writes nothing: remove the file to see it stay away.
  std::filesystem::remove(folder_ / kPendingFileName);
  // B is only submitted, so no entry settles and the file stays absent.
  ASSERT_TRUE(refresh({report(b, OperationStatus::kSubmitted)}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / kPendingFileName));
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{kIdA, kIdB, kIdC}));

  // a failed (listed), c confirmed (only polled), b still on its way.
  ASSERT_TRUE(refresh({report(a, OperationStatus::kFailed), report(b, OperationStatus::kSubmitted)},
                      {report(c, OperationStatus::kConfirmed)}));
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdB});
  EXPECT_EQ(pending_on_disk(), std::vector<records::Saved>{b});

  // A transfer cannot be prepared while b is pending, nor while its history entry is open.
  core().orvex.profile = testing::orvex_profile(wallet());
  const records::TransferInput input{records::TransferKind::kPrivate, std::nullopt,
                                     test_address(0x22), "1"};
  // B is still pending, so preparing a new draft is refused.
  EXPECT_EQ(prepare_orvex_draft(core(), input).error(), WalletErrorCode::kTransferPending);

  // Storage blocking does not stop a refresh from writing the emptied list.
  core().storage_blocked = true;
  // B is confirmed here. The list becomes empty and is written even though storage is blocked, and
  // the blocked flag stays set.
  ASSERT_TRUE(refresh({report(b, OperationStatus::kConfirmed)}));
  EXPECT_TRUE(core().orvex.pending.empty());
  EXPECT_TRUE(pending_on_disk().empty());
  EXPECT_NE(testing::read_file(folder_ / kPendingFileName).find("\"pending\":[]"), std::string::npos);
  EXPECT_TRUE(core().storage_blocked);

  core().storage_blocked = false;
  // With storage unblocked and nothing pending, a draft can be prepared.
  EXPECT_TRUE(prepare_orvex_draft(core(), input));
}

TEST_F(OrvexRefresh, AContradictedPendingEntryRefusesTheWholeRefresh) {
  const records::Saved a = saved(kIdA);
  set_pending({a, saved(kIdB)});
  // Sets the balance to "50000" and an empty history as the state that refused refreshes must
  // leave alone.
  ASSERT_TRUE(refresh({}));
  const auto profile = core().orvex.profile;

  records::OperationV other_amount = report(a, OperationStatus::kFailed);
  other_amount.amount = "12346";
  records::OperationV other_recipient = report(a, OperationStatus::kFailed);
  other_recipient.recipient = test_address(0x33);
  records::OperationV incoming = report(a, OperationStatus::kConfirmed);
  incoming.direction = OperationDirection::kIncoming;
  incoming.from = test_address(0x22);
  incoming.recipient = wallet();

  // Each operation passes the rules alone but contradicts entry A, in its amount, its recipient or
  // its direction.
  for (const records::OperationV& op : {other_amount, other_recipient, incoming}) {
    SCOPED_TRACE(testing::operation_body(op));
    ASSERT_TRUE(validate_history_operation(op, wallet()));  // refused for the entry alone
    EXPECT_EQ(refresh({op}, {}, "1").error(), WalletErrorCode::kOrvexOperationMismatch);
    EXPECT_EQ(pending_ids(), (std::vector<std::string>{kIdA, kIdB}));
    EXPECT_EQ(pending_on_disk().size(), 2u);
    // The refused refresh asked for balance "1" and stored nothing.
    EXPECT_EQ(core().orvex.balance, "50000");
    EXPECT_TRUE(core().orvex.history.empty());
    EXPECT_EQ(core().orvex.profile, profile);
  }
}

TEST_F(OrvexRefresh, AnUnlistedPendingEntryStaysAndIsShownFirst) {
  const records::Saved a = saved(kIdA);
  set_pending({a});
  const records::OperationV other = good_operation(kIdB);
  // B is listed and A is neither listed nor reported not found, so A stays pending.
  ASSERT_TRUE(refresh({other}));
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdA});
  // The view puts the unlisted pending entry first, as outgoing with unknown status, followed by
  // the history.
  const records::OrvexView view = build_orvex_view(core().orvex, wallet(), false);
  ASSERT_EQ(view.operations.size(), 2u);
  EXPECT_EQ(view.operations[0].operation_id, kIdA);
  EXPECT_EQ(view.operations[0].status, OperationStatus::kUnknown);
  EXPECT_EQ(view.operations[0].direction, OperationDirection::kOutgoing);
  EXPECT_EQ(view.operations[1], other);
}

TEST_F(OrvexRefresh, AFailedRewriteKeepsTheShortenedListAndBlocksStorage) {
  const records::Saved a = saved(kIdA);
  const records::Saved b = saved(kIdB);
  set_pending({a, b});
  // Something that is not a file where the pending file belongs makes every write fail.
  std::filesystem::remove(folder_ / kPendingFileName);
  // A directory at the file's path makes the replacement fail. The error from a direct attempt is
  // what the refresh must return.
  std::filesystem::create_directory(folder_ / kPendingFileName);
  const auto expected = storage::replace_storage_file(folder_.path(), kPendingFileName, "{}");
  ASSERT_FALSE(expected);

  // A is confirmed and dropped; B is queued and stays, so the refresh has to rewrite the file.
  const std::vector<records::OperationV> history = {report(a, OperationStatus::kConfirmed),
                                                    report(b, OperationStatus::kQueued)};
  auto refreshed = refresh(history);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), CoreError(expected.error()));
  EXPECT_TRUE(core().storage_blocked);
  // The shortened list is kept in memory while the profile and history stay unreplaced.
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdB});
  EXPECT_FALSE(core().orvex.profile.has_value());
  EXPECT_TRUE(core().orvex.history.empty());

  // The next refresh has nothing left to drop, writes nothing, and is accepted.
  ASSERT_TRUE(refresh(history));
  EXPECT_TRUE(core().orvex.profile.has_value());
  EXPECT_EQ(core().orvex.history, history);
}

TEST_F(OrvexRefresh, AnUnknownTransferIsDroppedOnlyOnceItsApprovalLongExpired) {
  // a expired exactly the grace ago, b one second later; the service knows neither.
  const std::uint64_t now_second = kNowMillis / 1000;
  records::Saved a = saved(kIdA);
  a.expires_at = now_second - kUnknownPendingGraceSeconds;
  records::Saved b = saved(kIdB);
  b.expires_at = a.expires_at + 1;
  set_pending({a, b});
  const std::vector<std::string> unknown = {kIdA, kIdB};

  // A refresh refused for another reason drops nothing, as for final operations.
  records::OperationV contradicted = report(b, OperationStatus::kSubmitted);
  // A mismatched amount refuses the refresh before anything is dropped, including A, which has
  // already lapsed.
  contradicted.amount = "1";
  EXPECT_EQ(refresh({contradicted}, {}, "50000", unknown).error(),
            WalletErrorCode::kOrvexOperationMismatch);
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{kIdA, kIdB}));
  EXPECT_EQ(pending_on_disk().size(), 2u);

  // Only A has reached its lapse moment, so only A goes and the file is rewritten to hold B alone.
  ASSERT_TRUE(refresh({}, {}, "50000", unknown));
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdB});
  EXPECT_EQ(pending_on_disk(), std::vector<records::Saved>{b});

  // The wall clock set back an hour: b's moment lies ahead again and it stays.
  clock_->set_wall_millis(kNowMillis - 3'600'000);
  ASSERT_TRUE(refresh({}, {}, "50000", unknown));
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdB});

  // Back at the real time plus one second: b goes too, the file holds an empty list, and a
  // new transfer can be prepared.
  clock_->set_wall_millis(kNowMillis + 1000);
  ASSERT_TRUE(refresh({}, {}, "50000", {kIdB}));
  EXPECT_TRUE(core().orvex.pending.empty());
  EXPECT_TRUE(pending_on_disk().empty());
  const records::TransferInput input{records::TransferKind::kPrivate, std::nullopt,
                                     test_address(0x22), "1"};
  EXPECT_TRUE(prepare_orvex_draft(core(), input));
}

TEST_F(OrvexRefresh, AnUnknownTransferBeforeItsMomentOnlyWaits) {
  const std::uint64_t now_second = kNowMillis / 1000;
  records::Saved a = saved(kIdA);
  // A's expiry is 1'699'999'401, so its lapse moment, 1'700'000'001, is one second after now.
  a.expires_at = now_second - kUnknownPendingGraceSeconds + 1;
  set_pending({a});
  std::filesystem::remove(folder_ / kPendingFileName);
  ASSERT_TRUE(refresh({}, {}, "50000", {kIdA}));
  EXPECT_EQ(pending_ids(), std::vector<std::string>{kIdA});
  // Nothing settled, so nothing was written.
  EXPECT_FALSE(std::filesystem::exists(folder_ / kPendingFileName));
  const records::TransferInput input{records::TransferKind::kPrivate, std::nullopt,
                                     test_address(0x22), "1"};
  // A is still pending, so a new transfer is refused while it waits.
  EXPECT_EQ(prepare_orvex_draft(core(), input).error(), WalletErrorCode::kTransferPending);
}

TEST_F(OrvexRefresh, RefreshNeedsACurrentProductTokenTicket) {
  const std::string profile = testing::profile_body(testing::orvex_profile(wallet()));
  const std::string balance = testing::balance_body("1");
  const std::string history = testing::history_body({});
  // The refresh refuses a ticket of another kind with kWrongTicket.
  auto wrong_kind = profile_ticket(core()).value();
  EXPECT_EQ(accept_orvex_refresh(core(), wrong_kind, profile, balance, history, {}, {}).error(),
            WalletErrorCode::kWrongTicket);
  Ticket old = ticket();
  end_session(core());
  testing::start_test_session(core(), kNowMillis + 1'000'000);
  // A ticket issued before the session restarted is stale.
  EXPECT_EQ(accept_orvex_refresh(core(), old, profile, balance, history, {}, {}).error(),
            WalletErrorCode::kStaleTicket);
  Ticket current = ticket();
  // The ticket was current until the lock, so kLocked comes from the lock itself.
  lock_wallet(core());
  EXPECT_EQ(accept_orvex_refresh(core(), current, profile, balance, history, {}, {}).error(),
            WalletErrorCode::kLocked);
  // None of the three refused refreshes stored a profile.
  EXPECT_FALSE(core().orvex.profile.has_value());
}

}  // namespace
}  // namespace orvex::core
