/*
 * Tests the product-token transfer on a real core that keeps its files in a scratch folder and
 * reads a fake clock. Every service answer comes from the test-support builders, so each digest is
 * the one the signer computes for its coins. The fixture gives each test a core that is unlocked,
 * logged in and holding a profile. Tests then walk the steps in their required order: prepare,
 * feed poll answers, and then confirm or cancel. Tests that need another starting state build a
 * fresh core in a folder of their own, driven by the fixture's clock.
 */
#include "core/orvex_transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/orvex_test_support.h"
#include "core/test_support.h"
#include "records/product.h"
#include "signer/canonical.h"
#include "signer/ecdsa.h"
#include "storage/app_data.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using records::OperationStatus;
using testing::test_address;

// A wall clock in the middle of a second, so that rounding to the second shows.
constexpr std::int64_t kStartMillis = 1'700'000'000'500;
// The whole second of kStartMillis (1'700'000'000'500 / 1000), which is what read_now yields at
// the start. Proposal expiries are counted from it.
constexpr std::uint64_t kStartSecond = 1'700'000'000;

// A private transfer with no group. The default 1.2345 V is 12345 base units at the token's 4
// decimals.
records::TransferInput transfer(std::string recipient, std::string amount = "1.2345") {
  return records::TransferInput{records::TransferKind::kPrivate, std::nullopt,
                                std::move(recipient), std::move(amount)};
}

// An unlocked, logged-in wallet on `folder` whose first refresh has been accepted: ready to
// prepare.
WalletCore ready_core(const std::filesystem::path& folder,
                      std::shared_ptr<testing::FakeClock> clock) {
  // The clock is shared with the caller, so a test that moves it also moves what this core reads.
  WalletCore core = testing::open_test_core(folder, std::move(clock));
  testing::install_test_key(core, testing::test_signer());
  testing::start_test_session(core, kStartMillis + 1'000'000);
  // Set directly to stand for an accepted first refresh. Without a profile, preparation answers
  // kInvalidOrvexRequest.
  core.orvex.profile = testing::orvex_profile(test_address());
  return core;
}

class OrvexTransfer : public ::testing::Test {
 protected:
  // The members are built in declaration order, so the folder and the clock exist before the core
  // that uses them. The core is held in an optional so that a test can drop it and build another.
  OrvexTransfer() : clock_(testing::make_fake_clock(kStartMillis)) {
    core_.emplace(ready_core(folder_.path(), clock_));
  }

  WalletCore& core() { return *core_; }
  std::string wallet() const { return test_address(); }
  // A second test address, distinct from the wallet's own, so the self-transfer check passes.
  std::string recipient() const { return test_address(0x22); }

  // Prepares a transfer of 1.2345 V to recipient(); a failure is a broken fixture.
  OrvexPreparation prepare() {
    auto prepared = prepare_orvex_draft(core(), transfer(recipient()));
    // Throws rather than asserting, because a gtest assertion cannot return from a function with a
    // value.
    if (!prepared) throw std::runtime_error(std::string(prepared.error().text()));
    return std::move(*prepared);
  }

  // value() throws when no draft is held, so a helper used after cancelling fails loudly.
  const OrvexDraft& draft() { return core().orvex.draft.value(); }

  // The answer of a poll that proposes 2 V for the current draft, expiring `ahead` seconds
  // after the current second.
  std::string proposal_body(std::int64_t ahead, std::uint64_t input = 20'000) {
    // The default input of 20'000 base units (2 V) gives an output of 12345 to the recipient and
    // 7655 in change. A negative `ahead` wraps in the cast, and the unsigned sum wraps back, so -1
    // yields kStartSecond - 1.
    const std::uint64_t expires = kStartSecond + static_cast<std::uint64_t>(ahead);
    return testing::draft_poll_body(testing::propose(draft(), expires, input));
  }

  // Prepares and accepts a proposal expiring 180 s ahead; returns the preparation.
  OrvexPreparation ready_draft() {
    // 180 s is the furthest expiry the signer accepts, so the ready draft lives as long as it can.
    OrvexPreparation prepared = prepare();
    auto view = accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id,
                                            proposal_body(180));
    if (!view || !view->has_value()) throw std::runtime_error("proposal refused");
    return prepared;
  }

  testing::ScratchFolder folder_;
  std::shared_ptr<testing::FakeClock> clock_;
  std::optional<WalletCore> core_;
};

// ---- Preparation ----

TEST_F(OrvexTransfer, PreparationStoresTheDraftAndReturnsTheRequest) {
  // Captured before preparing, because the ticket must carry the core's current generation.
  const std::uint64_t generation = core().generation;
  OrvexPreparation prepared = prepare();

  EXPECT_TRUE(signer::is_canonical_operation_id(prepared.operation_id));
  EXPECT_EQ(prepared.ticket.kind, TicketKind::kOrvexRequest);
  EXPECT_EQ(prepared.ticket.generation, generation);
  EXPECT_EQ(prepared.request.operation_id, prepared.operation_id);
  EXPECT_EQ(prepared.request.recipient, recipient());
  // 1.2345 at 4 decimals, in base units.
  EXPECT_EQ(prepared.request.amount, "12345");

  const OrvexDraft& stored = draft();
  EXPECT_EQ(stored.view.draft_id, prepared.operation_id);
  EXPECT_EQ(stored.view.kind, records::TransferKind::kPrivate);
  EXPECT_FALSE(stored.view.group_id.has_value());
  EXPECT_FALSE(stored.view.group_name.has_value());
  EXPECT_EQ(stored.view.asset, "V");
  EXPECT_EQ(stored.view.recipient, recipient());
  EXPECT_EQ(stored.view.amount, "1.2345");
  EXPECT_EQ(stored.view.amount_base_units, "12345");
  EXPECT_EQ(stored.view.expires_at, 0);
  EXPECT_EQ(stored.context.operation_id, prepared.operation_id);
  EXPECT_EQ(stored.context.chain_id, kOrvexChainId);
  EXPECT_EQ(stored.context.amount, signer::parse_intent_decimal("12345").value());
  EXPECT_EQ(stored.context.expiry, 0u);
  EXPECT_EQ(stored.context.token, core().orvex.token_address);
  EXPECT_EQ(stored.context.sender, core().key->address());
  EXPECT_EQ(signer::address_text(stored.context.recipient), recipient());
  EXPECT_FALSE(stored.challenge.has_value());

  // Each preparation has its own operation id.
  ASSERT_TRUE(cancel_orvex_draft(core(), prepared.operation_id));
  // The first draft is cancelled before this, because a held draft would make the second
  // preparation fail with kTransferPending.
  EXPECT_NE(prepare().operation_id, prepared.operation_id);
}

// Each row is either accepted, with its base units and normalised text, or refused with the error
// text it must produce.
TEST_F(OrvexTransfer, PreparationAmounts) {
  struct Case {
    const char* input;
    const char* base_units;  // nullptr: refused with `error`
    const char* normalised;
    const char* error;
  };
  // "001.500" shows the normalising: leading zeros and trailing fraction zeros go, giving "1.5"
  // and 15000. "0.00001" has a fifth decimal and is refused. The long number fails with its own
  // "integer out of range" text rather than kInvalidAmount.
  const Case cases[] = {
      {"1.2345", "12345", "1.2345", nullptr},
      {"001.500", "15000", "1.5", nullptr},
      {"2", "20000", "2", nullptr},
      {"0.0001", "1", "0.0001", nullptr},
      {"0.00001", nullptr, nullptr, "INVALID_AMOUNT"},
      {"0", nullptr, nullptr, "INVALID_AMOUNT"},
      {"-1", nullptr, nullptr, "INVALID_AMOUNT"},
      {"1,5", nullptr, nullptr, "INVALID_AMOUNT"},
      {"1e4", nullptr, nullptr, "INVALID_AMOUNT"},
      {"", nullptr, nullptr, "INVALID_AMOUNT"},
      {"11579208923731619542357098500868790785326998466564056403945758400791312963993.5",
       nullptr, nullptr, "integer out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto prepared = prepare_orvex_draft(core(), transfer(recipient(), c.input));
    if (c.base_units == nullptr) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error().text(), c.error);
      EXPECT_FALSE(core().orvex.draft.has_value());
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->request.amount, c.base_units);
    EXPECT_EQ(draft().view.amount_base_units, c.base_units);
    EXPECT_EQ(draft().view.amount, c.normalised);
    EXPECT_EQ(draft().context.amount, signer::parse_intent_decimal(c.base_units).value());
    // Cancelled on every pass, or the next row would fail with kTransferPending instead of its own
    // result.
    ASSERT_TRUE(cancel_orvex_draft(core(), prepared->operation_id));
  }
}

// Upper-cases the hex letters after the two-character prefix, giving a text in one case that
// carries no checksum.
std::string upper_hex(std::string text) {
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] >= 'a' && text[i] <= 'f') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return text;
}

TEST_F(OrvexTransfer, PreparationRecipients) {
  const std::string other = recipient();
  const records::Address other_bytes = signer::parse_lowercase_address(other).value();
  const std::string checksummed = signer::checksummed_address_text(other_bytes);
  // The checksummed form with the case of one letter flipped.
  std::string wrong_checksum = checksummed;
  // Upper-cases only the first lower-case letter, so the text stays mixed case (and is
  // checksum-tested) but no longer matches the checksummed form.
  for (std::size_t i = 2; i < wrong_checksum.size(); ++i) {
    char& c = wrong_checksum[i];
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
      break;
    }
  }
  const std::string own = wallet();
  const std::string own_checksummed =
      signer::checksummed_address_text(signer::parse_lowercase_address(own).value());
  // Both forms must be mixed case for the checksum rows to mean anything.
  ASSERT_NE(checksummed, other);
  ASSERT_NE(checksummed, upper_hex(other));
  ASSERT_NE(own_checksummed, own);

  struct Case {
    std::string what;
    std::string input;
    const char* error;  // nullptr: accepted as `other`
  };
  // Lower-casing runs before the address parse and the checksum test. So "0X…" is accepted, and a
  // mixed-case text that is not hex fails as INVALID_RECIPIENT, never as a checksum error. The
  // zero-width space is not Unicode white space, so it is not trimmed. Every form of the wallet's
  // own address reaches the self-transfer check.
  const Case cases[] = {
      {"lower case", other, nullptr},
      {"spaces and a line break around", "  \t" + other + "\r\n", nullptr},
      {"no-break, ideographic and line-separator spaces around",
       "\u00a0\u3000" + other + "\u2028\u202f", nullptr},
      {"upper-case digits, no checksum test", upper_hex(other), nullptr},
      {"upper-case prefix and digits", "0X" + upper_hex(other).substr(2), nullptr},
      {"correct checksum", checksummed, nullptr},
      {"wrong checksum", wrong_checksum, "INVALID_RECIPIENT_CHECKSUM"},
      {"mixed case, not hexadecimal", "0xABCDEFGHIJabcdefghij0123456789abcdefABCD",
       "INVALID_RECIPIENT"},
      {"space inside", other.substr(0, 20) + " " + other.substr(20), "INVALID_RECIPIENT"},
      {"zero-width space around (not white space)", "\u200b" + other, "INVALID_RECIPIENT"},
      {"malformed UTF-8 after it", other + "\xc2", "INVALID_RECIPIENT"},
      {"one digit short", other.substr(0, 41), "INVALID_RECIPIENT"},
      {"no prefix", other.substr(2), "INVALID_RECIPIENT"},
      {"zero address", "0x" + std::string(40, '0'), "INVALID_RECIPIENT"},
      {"empty", "", "INVALID_RECIPIENT"},
      {"own address", own, "SELF_TRANSFER"},
      {"own address, upper case", upper_hex(own), "SELF_TRANSFER"},
      {"own address, checksummed", own_checksummed, "SELF_TRANSFER"},
  };
  // Every accepted form must yield the same lowercase text and the same address bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare_orvex_draft(core(), transfer(c.input));
    if (c.error != nullptr) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error().text(), c.error);
      EXPECT_FALSE(core().orvex.draft.has_value());
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->request.recipient, other);
    EXPECT_EQ(draft().view.recipient, other);
    EXPECT_EQ(draft().context.recipient, other_bytes);
    ASSERT_TRUE(cancel_orvex_draft(core(), prepared->operation_id));
  }
}

// Only the id and the status are set, because the status is all history_has_unfinished reads.
records::OperationV history_entry(OperationStatus status) {
  records::OperationV operation;
  operation.operation_id = "11111111-1111-4111-8111-111111111111";
  operation.status = status;
  return operation;
}

// Each row leaves preparation refused and no draft stored. Several rows pair two faults to show
// which check comes first: storage before kind, kind before the legacy journal, the journal before
// pending entries, and pending state before the amount.
TEST_F(OrvexTransfer, PreparationIsRefusedInTheseStates) {
  struct Case {
    const char* what;
    std::function<void(WalletCore&, records::TransferInput&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"locked", [](WalletCore& c, records::TransferInput&) { lock_wallet(c); }, "LOCKED"},
      {"idle for 300 s", [&](WalletCore&, records::TransferInput&) { clock_->advance(300s); },
       "LOCKED"},
      {"no session", [](WalletCore& c, records::TransferInput&) { c.session.reset(); },
       "LOGIN_REQUIRED"},
      {"session expired now",
       [&](WalletCore& c, records::TransferInput&) {
         // The session ends 1 s after the start, and the clock is then moved 1 s, exactly onto
         // that end.
         c.session->expires_at = kStartMillis + 1'000;
         clock_->advance(1s);
       },
       "LOGIN_REQUIRED"},
      {"storage blocked, even with a bad input",
       [](WalletCore& c, records::TransferInput& in) {
         c.storage_blocked = true;
         in.kind = records::TransferKind::kNative;
       },
       "STORAGE_BLOCKED_REOPEN_REQUIRED"},
      {"native kind",
       [](WalletCore&, records::TransferInput& in) { in.kind = records::TransferKind::kNative; },
       "INVALID_ORVEX_REQUEST"},
      {"a group",
       [](WalletCore&, records::TransferInput& in) { in.group_id = "0x" + std::string(64, '1'); },
       "INVALID_ORVEX_REQUEST"},
      {"before the first refresh", [](WalletCore& c, records::TransferInput&) { c.orvex.profile.reset(); },
       "INVALID_ORVEX_REQUEST"},
      {"unfinished record of the older route",
       [](WalletCore& c, records::TransferInput&) {
         c.journal.resize(1);
         c.journal[0].status = OperationStatus::kSubmitted;
       },
       "LEGACY_TRANSFER_PENDING"},
      {"native kind, even with an unfinished record of the older route",
       [](WalletCore& c, records::TransferInput& in) {
         in.kind = records::TransferKind::kNative;
         c.journal.resize(1);
         c.journal[0].status = OperationStatus::kSubmitted;
       },
       "INVALID_ORVEX_REQUEST"},
      {"unfinished record of the older route, even with a pending transfer",
       [](WalletCore& c, records::TransferInput&) {
         c.journal.resize(1);
         c.journal[0].status = OperationStatus::kUnknown;
         c.orvex.pending.push_back(records::Saved{"11111111-1111-4111-8111-111111111111",
                                                  test_address(0x22), "1",
                                                  "2023-11-14T22:13:20Z", 1});
       },
       "LEGACY_TRANSFER_PENDING"},
      {"a pending transfer",
       [](WalletCore& c, records::TransferInput&) {
         c.orvex.pending.push_back(records::Saved{"11111111-1111-4111-8111-111111111111",
                                                  test_address(0x22), "1",
                                                  "2023-11-14T22:13:20Z", 1});
       },
       "TRANSFER_PENDING"},
      {"an unfinished history entry, even with a bad amount",
       [](WalletCore& c, records::TransferInput& in) {
         // kFailed is final and kQueued is not. One unfinished entry is enough to refuse, and this
         // refusal comes before the "0" amount is parsed.
         c.orvex.history = {history_entry(OperationStatus::kFailed),
                            history_entry(OperationStatus::kQueued)};
         in.amount = "0";
       },
       "TRANSFER_PENDING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchFolder folder;
    // Both the wall time and the elapsed time are reset for each row, so the 300 s idle row and
    // the expiry row count from a known start.
    clock_->set_wall_millis(kStartMillis);
    clock_->set_elapsed(0s);
    WalletCore fresh = ready_core(folder.path(), clock_);
    records::TransferInput input = transfer(recipient());
    c.arrange(fresh, input);

    auto prepared = prepare_orvex_draft(fresh, input);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().text(), c.error);
    EXPECT_FALSE(fresh.orvex.draft.has_value());
  }
}

TEST_F(OrvexTransfer, ASecondPreparationWaitsForTheFirstDraft) {
  OrvexPreparation first = prepare();
  auto second = prepare_orvex_draft(core(), transfer(test_address(0x33), "5"));
  ASSERT_FALSE(second);
  // The refusal must leave the first draft exactly as it was, id and amount included.
  EXPECT_EQ(second.error(), WalletErrorCode::kTransferPending);
  EXPECT_EQ(draft().view.draft_id, first.operation_id);
  EXPECT_EQ(draft().view.amount, "1.2345");

  ASSERT_TRUE(cancel_orvex_draft(core(), first.operation_id));
  EXPECT_TRUE(prepare_orvex_draft(core(), transfer(test_address(0x33), "5")));
}

// ---- The service's proposal ----

TEST_F(OrvexTransfer, AProposalMustExpireWithinTheNext180Seconds) {
  struct Case {
    std::int64_t ahead;
    bool accepted;
  };
  // The accepted expiries lie in (now, now + 180] seconds: 1 and 180 are the inner edges. 0 (the
  // current second), -1 and 181 fall outside.
  const Case cases[] = {{180, true}, {1, true}, {181, false}, {0, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead);
    OrvexPreparation prepared = prepare();
    auto view = accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id,
                                            proposal_body(c.ahead));
    const std::uint64_t expires = kStartSecond + static_cast<std::uint64_t>(c.ahead);
    if (c.accepted) {
      ASSERT_TRUE(view) << view.error();
      ASSERT_TRUE(view->has_value());
      // The view shows the expiry in milliseconds: seconds × 1000.
      EXPECT_EQ((*view)->expires_at, static_cast<std::int64_t>(expires) * 1000);
      EXPECT_EQ(**view, draft().view);
      EXPECT_EQ(draft().context.expiry, expires);
      // propose uses fixed salts, so building it again gives the same challenge and digest, and
      // the held challenge can be compared whole.
      EXPECT_EQ(draft().challenge, testing::propose(draft(), expires, 20'000));
    } else {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error(), WalletErrorCode::kInvalidOrvexAssembly);
      EXPECT_FALSE(draft().challenge.has_value());
      EXPECT_EQ(draft().view.expires_at, 0);
    }
    ASSERT_TRUE(cancel_orvex_draft(core(), prepared.operation_id));
  }
}

// The draft is captured after the first accepted proposal, so every later refusal can be compared
// against it.
TEST_F(OrvexTransfer, ARefusedProposalLeavesAReadyDraftAsItWas) {
  OrvexPreparation prepared = ready_draft();
  const OrvexDraft before = draft();

  // Proposals refused for their coins or their expiry, each naming an expiry other than the
  // held one, under its own correct digest.
  records::TransferChallenge short_pay = testing::propose(draft(), kStartSecond + 120, 20'000);
  // Paying one base unit short. sealed recomputes the digest, so the signer refuses the coin and
  // not a stale digest.
  short_pay.outputs[0].amount = "12344";
  // An input coin owned by someone other than the wallet.
  const records::Address stranger = signer::parse_lowercase_address(test_address(0x33)).value();
  const std::string refused[] = {
      testing::draft_poll_body(testing::sealed(short_pay)),
      testing::draft_poll_body(testing::propose(draft(), kStartSecond + 120, 20'000, stranger)),
      proposal_body(181),
  };
  for (const std::string& body : refused) {
    auto view = accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id, body);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), WalletErrorCode::kInvalidOrvexAssembly);
    EXPECT_EQ(draft().view, before.view);
    EXPECT_EQ(draft().context.expiry, before.context.expiry);
    EXPECT_EQ(draft().challenge, before.challenge);
  }

  // The draft is still the one accepted first, and it is still confirmable.
  auto confirmed = confirm_orvex_draft(core(), prepared.operation_id);
  ASSERT_TRUE(confirmed) << confirmed.error();
  // The pending entry keeps the first proposal's expiry, 180 s ahead, and not the 120 s or 181 s
  // of the refused ones.
  EXPECT_EQ(core().orvex.pending.at(0).expires_at, kStartSecond + 180);
}

TEST_F(OrvexTransfer, ALaterAcceptedProposalReplacesTheHeldOne) {
  OrvexPreparation prepared = ready_draft();
  // Exactly the amount this time: one output, no change.
  auto view = accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id,
                                          proposal_body(90, 12'345));
  // With an input of exactly 12'345 base units, propose adds no change output.
  ASSERT_TRUE(view && view->has_value());
  EXPECT_EQ((*view)->expires_at, static_cast<std::int64_t>(kStartSecond + 90) * 1000);
  EXPECT_EQ(draft().context.expiry, kStartSecond + 90);
  const records::TransferChallenge replacement = testing::propose(draft(), kStartSecond + 90, 12'345);
  EXPECT_EQ(draft().challenge, replacement);

  auto confirmed = confirm_orvex_draft(core(), prepared.operation_id);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(core().orvex.pending.at(0).expires_at, kStartSecond + 90);
  // The transfer signature must recover to the wallet over the replacement's digest, which shows
  // that the newer challenge is the one signed.
  EXPECT_EQ(testing::signer_of(replacement.digest, confirmed->request.signature),
            core().key->address());
}

TEST_F(OrvexTransfer, PollAnswersThatChangeNothing) {
  OrvexPreparation prepared = prepare();
  const OrvexDraft before = draft();
  // {"challenge": null}, the answer while the service is not ready.
  const std::string not_ready = testing::draft_poll_body(std::nullopt);

  struct Case {
    const char* what;
    std::string id;
    std::string body;
    const char* error;  // nullptr: "not ready"
  };
  // The "{}" row shows that a missing challenge key reads as not ready. The two "challenge":1 rows
  // show that the body is parsed before the operation id is compared. The last body is padded with
  // spaces to exactly kMaxResponseBytes + 1 bytes.
  const Case cases[] = {
      {"not ready", prepared.operation_id, not_ready, nullptr},
      {"not ready, key left out", prepared.operation_id, "{}", nullptr},
      {"another operation id", "11111111-1111-4111-8111-111111111111", not_ready,
       "DRAFT_NOT_FOUND"},
      {"not a poll answer", prepared.operation_id, "{\"challenge\":1}", "INVALID_RESPONSE"},
      {"not a poll answer, for another operation id (the body is read first)",
       "11111111-1111-4111-8111-111111111111", "{\"challenge\":1}", "INVALID_RESPONSE"},
      {"trailing content", prepared.operation_id, not_ready + "x", "INVALID_RESPONSE"},
      {"one byte over the limit", prepared.operation_id,
       not_ready + std::string(kMaxResponseBytes + 1 - not_ready.size(), ' '),
       "RESPONSE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = accept_orvex_draft_response(core(), prepared.ticket, c.id, c.body);
    if (c.error == nullptr) {
      ASSERT_TRUE(view) << view.error();
      EXPECT_FALSE(view->has_value());
    } else {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error().text(), c.error);
    }
    EXPECT_EQ(draft().view, before.view);
    // Every row leaves the expiry at 0 and no challenge, whether it succeeds or fails.
    EXPECT_EQ(draft().context.expiry, 0u);
    EXPECT_FALSE(draft().challenge.has_value());
  }

  // Once the draft is cancelled, even a not-ready answer finds nothing.
  ASSERT_TRUE(cancel_orvex_draft(core(), prepared.operation_id));
  auto after_cancel =
      accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id, not_ready);
  ASSERT_FALSE(after_cancel);
  EXPECT_EQ(after_cancel.error(), WalletErrorCode::kDraftNotFound);
}

TEST_F(OrvexTransfer, PollAnswersNeedACurrentProductTokenTicket) {
  OrvexPreparation prepared = prepare();
  const std::string body = proposal_body(60);

  // A ticket of another kind, issued for the same generation.
  auto other_kind = profile_ticket(core());
  ASSERT_TRUE(other_kind);
  // The ticket is judged before the body is read.
  for (const std::string& answer : {body, std::string("not json")}) {
    auto wrong = accept_orvex_draft_response(core(), *other_kind, prepared.operation_id, answer);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), WalletErrorCode::kWrongTicket);
  }
  EXPECT_EQ(check_orvex_ticket(core(), *other_kind).error(), WalletErrorCode::kWrongTicket);
  EXPECT_TRUE(check_orvex_ticket(core(), prepared.ticket));

  // A new session (a new log-in) makes the old ticket stale, and its draft is gone anyway.
  end_session(core());
  // The new session comes with a new ticket generation, so the preparation's ticket is now stale.
  testing::start_test_session(core(), kStartMillis + 1'000'000);
  auto stale = accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id, body);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), WalletErrorCode::kStaleTicket);
  EXPECT_EQ(check_orvex_ticket(core(), prepared.ticket).error(), WalletErrorCode::kStaleTicket);

  // Locking wins over every other ticket fault.
  lock_wallet(core());
  EXPECT_EQ(accept_orvex_draft_response(core(), prepared.ticket, prepared.operation_id, body).error(),
            WalletErrorCode::kLocked);
  EXPECT_EQ(check_orvex_ticket(core(), prepared.ticket).error(), WalletErrorCode::kLocked);
}

// ---- Cancellation ----

TEST_F(OrvexTransfer, CancellationDropsOnlyTheNamedDraft) {
  // With no draft at all, any id is not found.
  EXPECT_EQ(cancel_orvex_draft(core(), "11111111-1111-4111-8111-111111111111").error(),
            WalletErrorCode::kDraftNotFound);

  OrvexPreparation prepared = ready_draft();
  auto other = cancel_orvex_draft(core(), "11111111-1111-4111-8111-111111111111");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), WalletErrorCode::kDraftNotFound);
  // A cancel under the wrong id leaves the ready draft with its challenge.
  EXPECT_TRUE(draft().challenge.has_value());

  // Cancelling works while storage is blocked: it writes nothing.
  core().storage_blocked = true;
  auto ticket = cancel_orvex_draft(core(), prepared.operation_id);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(ticket->kind, TicketKind::kOrvexRequest);
  EXPECT_FALSE(core().orvex.draft.has_value());

  // Without a session, cancelling is refused before the draft is looked up.
  core().session.reset();
  EXPECT_EQ(cancel_orvex_draft(core(), prepared.operation_id).error(),
            WalletErrorCode::kLoginRequired);
}

// ---- Confirmation ----

TEST_F(OrvexTransfer, ConfirmationWritesThePendingEntryBeforeReturningTheSignatures) {
  OrvexPreparation prepared = ready_draft();
  const OrvexDraft ready = draft();
  // One second and 620 ms past the start. The current second is kStartSecond + 1, still within the
  // held expiry, and createdAt is formatted from these milliseconds.
  clock_->set_wall_millis(1'700'000'001'120);

  auto confirmed = confirm_orvex_draft(core(), prepared.operation_id);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(confirmed->ticket.kind, TicketKind::kOrvexRequest);
  EXPECT_TRUE(check_orvex_ticket(core(), confirmed->ticket));
  EXPECT_FALSE(core().orvex.draft.has_value());

  // createdAt is the RFC 3339 text of 1'700'000'001'120 ms with the trailing fraction zero
  // dropped. expiresAt is the accepted proposal's, in seconds.
  const records::Saved expected{prepared.operation_id, recipient(), "12345",
                                "2023-11-14T22:13:21.12Z", kStartSecond + 180};
  EXPECT_EQ(core().orvex.pending, std::vector<records::Saved>{expected});
  // The written file must parse back as a journal with the token, the wallet and exactly this one
  // entry.
  auto file = records::parse_journal_v_json(testing::read_file(folder_ / kPendingFileName));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (records::JournalV{core().orvex.token_address, wallet(), {expected}}));

  // The two signatures are the wallet's, over the transfer the signer computes for the held
  // proposal and over its approval, in this order.
  auto digests = signer::build_noto_approval(ready.context, *ready.challenge, kStartSecond + 1);
  ASSERT_TRUE(digests);
  EXPECT_EQ(digests->transfer_digest, ready.challenge->digest);
  EXPECT_EQ(testing::signer_of(digests->transfer_digest, confirmed->request.signature),
            core().key->address());
  EXPECT_EQ(testing::signer_of(digests->approval_digest, confirmed->request.approval),
            core().key->address());

  // One transfer at a time.
  EXPECT_EQ(confirm_orvex_draft(core(), prepared.operation_id).error(),
            WalletErrorCode::kTransferPending);
  EXPECT_EQ(prepare_orvex_draft(core(), transfer(recipient())).error(),
            WalletErrorCode::kTransferPending);
}

TEST_F(OrvexTransfer, ConfirmationInTheExpirySecondIsTooLate) {
  struct Case {
    std::int64_t wall_millis;
    const char* error;  // nullptr: confirmed
  };
  // The expiry second in milliseconds. Confirmation compares whole seconds, so any millisecond of
  // that second is already too late.
  const std::int64_t expiry_millis = static_cast<std::int64_t>(kStartSecond + 180) * 1000;
  // expiry_millis - 1 is still in second +179 and is accepted. expiry_millis and expiry_millis +
  // 999 both fall in second +180, which equals the expiry, and are refused.
  const Case cases[] = {
      {expiry_millis - 1, nullptr},
      {expiry_millis, "DRAFT_EXPIRED"},
      {expiry_millis + 999, "DRAFT_EXPIRED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall_millis);
    clock_->set_wall_millis(kStartMillis);
    // Cleared in memory so that a previous row's successful confirm does not block this row with
    // kTransferPending.
    core().orvex.pending.clear();
    OrvexPreparation prepared = ready_draft();
    clock_->set_wall_millis(c.wall_millis);
    auto confirmed = confirm_orvex_draft(core(), prepared.operation_id);
    // Whatever the outcome, the draft is gone once the clock has been checked.
    EXPECT_FALSE(core().orvex.draft.has_value());
    if (c.error == nullptr) {
      ASSERT_TRUE(confirmed) << confirmed.error();
      EXPECT_EQ(core().orvex.pending.size(), 1u);
      continue;
    }
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error().text(), c.error);
    // An expired confirmation leaves no pending entry, so a new preparation is free to go ahead.
    EXPECT_TRUE(core().orvex.pending.empty());
    // Nothing blocks a new attempt.
    auto again = prepare_orvex_draft(core(), transfer(recipient()));
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(cancel_orvex_draft(core(), again->operation_id));
  }
}

TEST_F(OrvexTransfer, RefusedConfirmations) {
  struct Case {
    const char* what;
    bool ready;  // a proposal was accepted first
    std::function<std::string(WalletCore&, const std::string& id)> arrange;  // the id to confirm
    const char* error;
    bool draft_stays;
  };
  // Only the session, storage and pending checks run before the draft is taken, so only those rows
  // keep it. A wrong id costs the held draft too.
  const Case cases[] = {
      {"no session", true, [](WalletCore& c, const std::string& id) { c.session.reset(); return id; },
       "LOGIN_REQUIRED", true},
      {"storage blocked", true,
       [](WalletCore& c, const std::string& id) { c.storage_blocked = true; return id; },
       "STORAGE_BLOCKED_REOPEN_REQUIRED", true},
      {"a pending transfer", true,
       [](WalletCore& c, const std::string& id) {
         c.orvex.pending.push_back(records::Saved{"11111111-1111-4111-8111-111111111111",
                                                  test_address(0x22), "1", "2023-11-14T22:13:20Z", 1});
         return id;
       },
       "TRANSFER_PENDING", true},
      {"no proposal yet", false, [](WalletCore&, const std::string& id) { return id; },
       "DRAFT_NOT_FOUND", false},
      {"another id, the draft goes too", true,
       [](WalletCore&, const std::string&) { return std::string("11111111-1111-4111-8111-111111111111"); },
       "DRAFT_NOT_FOUND", false},
      {"no draft", true,
       [](WalletCore& c, const std::string& id) { c.orvex.draft.reset(); return id; },
       "DRAFT_NOT_FOUND", false},
      {"the clock went back: expiry more than 180 s ahead", true,
       [&](WalletCore&, const std::string& id) { clock_->set_wall_millis(kStartMillis - 2'000); return id; },
       "INVALID_ORVEX_ASSEMBLY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchFolder folder;
    clock_->set_wall_millis(kStartMillis);
    // The old core is dropped before a new one is built on a new folder. Dropping it again at the
    // end of each pass lets that pass's folder be removed after the core has released it.
    core_.reset();
    core_.emplace(ready_core(folder.path(), clock_));
    OrvexPreparation prepared = c.ready ? ready_draft() : prepare();
    const std::string id = c.arrange(core(), prepared.operation_id);

    auto confirmed = confirm_orvex_draft(core(), id);
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error().text(), c.error);
    EXPECT_EQ(core().orvex.draft.has_value(), c.draft_stays);
    // No refused confirmation writes the pending file.
    EXPECT_FALSE(std::filesystem::exists(folder / kPendingFileName));
    core_.reset();  // releases the folder before it is removed
  }
}

TEST_F(OrvexTransfer, AFailedWriteBlocksStorageAndTheTransferIsNotSubmitted) {
  OrvexPreparation prepared = ready_draft();
  // Something that is not a file where the pending file belongs makes the write fail.
  std::filesystem::create_directory(folder_ / kPendingFileName);
  const auto expected = storage::replace_storage_file(folder_.path(), kPendingFileName, "{}");
  ASSERT_FALSE(expected);

  auto confirmed = confirm_orvex_draft(core(), prepared.operation_id);
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), CoreError(expected.error()));
  EXPECT_TRUE(core().storage_blocked);
  // The entry stays listed in memory although nothing reached the disk, as confirm_orvex_draft
  // keeps it when the write fails.
  ASSERT_EQ(core().orvex.pending.size(), 1u);
  EXPECT_EQ(core().orvex.pending[0].id, prepared.operation_id);
  EXPECT_EQ(prepare_orvex_draft(core(), transfer(recipient())).error(),
            WalletErrorCode::kStorageBlockedReopenRequired);
  // The storage check comes before the draft lookup, so even this id now yields the storage error.
  EXPECT_EQ(confirm_orvex_draft(core(), prepared.operation_id).error(),
            WalletErrorCode::kStorageBlockedReopenRequired);

  // After a restart only what the file holds is pending: here, nothing.
  core_.reset();
  // With the directory removed, the reopened core finds no pending file. Its pending list is
  // empty, and storage is no longer blocked.
  std::filesystem::remove(folder_ / kPendingFileName);
  WalletCore reopened = testing::open_test_core(folder_.path(), clock_);
  EXPECT_TRUE(reopened.orvex.pending.empty());
  EXPECT_FALSE(reopened.storage_blocked);
}

TEST_F(OrvexTransfer, RefreshTicket) {
  auto ticket = orvex_ticket(core());
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->kind, TicketKind::kOrvexRequest);
  EXPECT_TRUE(check_orvex_ticket(core(), *ticket));
  core().session.reset();
  EXPECT_EQ(orvex_ticket(core()).error(), WalletErrorCode::kLoginRequired);
  // The session is already gone here, yet kLocked is reported, so the lock is checked before the
  // session.
  lock_wallet(core());
  EXPECT_EQ(orvex_ticket(core()).error(), WalletErrorCode::kLocked);
}

}  // namespace
}  // namespace orvex::core
