// Sending V through the commands, as the page sends them, on the headless host against the
// reference service: preparation with its polling, confirmation with its background
// submission, cancellation, and what the wallet refuses.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/paths.h"
#include "app/app_state.h"
#include "app/testing/headless_host.h"
#include "reference_service.h"
#include "shifted_clock.h"
#include "transfer_support.h"

namespace orvex::testing {
namespace {

using app::testing::HeadlessHost;
using app::testing::HeadlessOptions;

const std::string kRecipient = "0x" + std::string(38, '4') + "21";

class TransferCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ReferenceService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    service_->reset({{"accessCodes", {service_->access_code()}}});
    clock_ = std::make_shared<ShiftedClock>();
    harness_.emplace(host_options(service_->base_url(), service_->ca_file(), clock_, timers_));
    address_ = create_wallet(*harness_);
    service_->fund(address_, {"50000", "50000"});
    log_in(*harness_, service_->access_code());
    ok_value(harness_->call("wallet_refresh"));
  }

  HeadlessHost& harness() { return *harness_; }
  ReferenceService& service() { return *service_; }

  // wallet_prepare that must succeed; gives the reply's value {"state", "draft"}.
  nlohmann::json prepare(std::string_view amount = "1.2345") {
    return ok_value(harness().call("wallet_prepare", prepare_args(kRecipient, amount)));
  }

  // Waits until every task the commands started has ended (the submission, its refresh and
  // its event included).
  void settle() { ASSERT_TRUE(harness().runtime().wait_idle()); }

  static ReferenceService* service_;
  // Real time unless a test's fixture sets virtual timers before SetUp.
  std::shared_ptr<app::VirtualTimers> timers_;
  std::shared_ptr<ShiftedClock> clock_;
  std::optional<HeadlessHost> harness_;
  std::string address_;
};

ReferenceService* TransferCommands::service_ = nullptr;

TEST_F(TransferCommands, SendsVFromPreparationUntilTheServiceConfirmsIt) {
  service().set_schedule({{"draftPolls", 2}, {"queuedRefreshes", 1}, {"submittedRefreshes", 1}});
  const std::size_t mark = service().requests().size();

  const nlohmann::json prepared = prepare();
  const nlohmann::json& draft = prepared.at("draft");
  const std::string id = draft.at("draftId");
  EXPECT_EQ(draft.at("recipient"), kRecipient);
  EXPECT_EQ(draft.at("amount"), "1.2345");
  EXPECT_EQ(draft.at("amountBaseUnits"), "12345");
  EXPECT_GT(draft.at("expiresAt").get<std::int64_t>(), 0);
  // One preparation, then two "not ready" answers and the proposal.
  nlohmann::json log = service().requests(mark);
  EXPECT_EQ(count_requests(log, api::kPreparePath, "POST"), 1u);
  EXPECT_EQ(count_requests(log, api::draft_path(id), "GET"), 3u);

  // The test holds the network lock: the submission must queue behind it, after the pending
  // entry is on disk and the confirmation has answered.
  auto permit = harness().host().network_lock.try_acquire();
  ASSERT_TRUE(permit.has_value());
  const nlohmann::json confirmed = ok_value(harness().call("wallet_confirm", draft_args(id)));
  EXPECT_GT(confirmed.at("revision").get<std::uint64_t>(), prepared.at("state").at("revision").get<std::uint64_t>());
  EXPECT_EQ(pending_ids_on_disk(harness().folder()), std::vector<std::string>{id});
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id)), 0u);
  // The confirmation's gate count lives on in the waiting submission: no installation now.
  EXPECT_FALSE(app::acquire_update_exclusive(harness().host().update_gate).has_value());

  const std::size_t events = harness().events.count();
  permit->release();
  service().await_requests(1, api::submit_draft_path(id), mark);
  settle();
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id), "POST"), 1u);
  // The submission's refresh ends with an event, and the gate is free again.
  EXPECT_GT(harness().events.count(), events);
  EXPECT_TRUE(app::acquire_update_exclusive(harness().host().update_gate).has_value());

  const nlohmann::json state = refresh_until(harness(), [&](const nlohmann::json& s) {
    const nlohmann::json op = operation_in(s, id);
    return op.is_object() && op.at("status") == "confirmed";
  });
  const nlohmann::json operation = operation_in(state, id);
  ASSERT_TRUE(operation.is_object()) << state.dump();
  EXPECT_EQ(operation.at("status"), "confirmed");
  EXPECT_EQ(operation.at("amount"), "12345");
  EXPECT_EQ(operation.at("recipient"), kRecipient);
  EXPECT_TRUE(pending_ids_on_disk(harness().folder()).empty());

  // The wallet shows what the service holds.
  const nlohmann::json held = service().state(address_);
  EXPECT_EQ(orvex_of(state).at("balance"), held.at("balance"));
  EXPECT_EQ(held.at("balance"), "87655");
  EXPECT_EQ(service().state(kRecipient).at("balance"), "12345");
  ASSERT_EQ(orvex_of(state).at("operations").size(), held.at("operations").size());
}

TEST_F(TransferCommands, EveryDishonestProposalIsRefusedAndNothingIsSignedOrSent) {
  const char* const kinds[] = {"wrongRecipient", "wrongAmount", "changeToOther", "thirdOutput",
                               "foreignInputs",  "badDigest",   "longExpiry"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::size_t mark = service().requests().size();
    service().propose_dishonest(kind);
    const auto reply = harness().call("wallet_prepare", prepare_args(kRecipient, "1.2345"));
    ASSERT_FALSE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.code(), "INVALID_ORVEX_ASSEMBLY");

    const nlohmann::json log = service().requests(mark);
    ASSERT_EQ(count_requests(log, api::kPreparePath, "POST"), 1u);
    std::string id;
    for (const auto& entry : log) {
      if (entry.at("path") == api::kPreparePath) id = nlohmann::json::parse(entry.at("body").get<std::string>()).at("operationId");
    }
    // The draft is withdrawn at the service, and the wallet holds nothing it could sign.
    EXPECT_EQ(count_requests(log, api::cancel_draft_path(id), "POST"), 1u);
    EXPECT_EQ(count_requests(log, api::submit_draft_path(id)), 0u);
    EXPECT_EQ(harness().call("wallet_confirm", draft_args(id)).code(), "DRAFT_NOT_FOUND");
    EXPECT_TRUE(pending_ids_on_disk(harness().folder()).empty());
  }
  settle();
  // An honest proposal afterwards goes through.
  const nlohmann::json prepared = prepare();
  EXPECT_TRUE(harness().call("wallet_confirm", draft_args(prepared.at("draft").at("draftId").get<std::string>())).ok());
}

TEST_F(TransferCommands, ASecondConfirmationIsRefusedAndOnlyOneSubmissionLeaves) {
  const std::size_t mark = service().requests().size();
  const std::string id = prepare().at("draft").at("draftId");
  ASSERT_TRUE(harness().call("wallet_confirm", draft_args(id)).ok());
  const auto second = harness().call("wallet_confirm", draft_args(id));
  EXPECT_EQ(second.code(), "TRANSFER_PENDING");
  service().await_requests(1, api::submit_draft_path(id), mark);
  settle();
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id)), 1u);
  // Nor can a new transfer start while this one is pending; no request goes out for it.
  const std::size_t before = service().requests().size();
  EXPECT_EQ(harness().call("wallet_prepare", prepare_args(kRecipient, "1")).code(), "TRANSFER_PENDING");
  EXPECT_EQ(count_requests(service().requests(before), api::kPreparePath), 0u);
}

TEST_F(TransferCommands, CancellationDropsTheDraftHereAndAtTheService) {
  const nlohmann::json prepared = prepare();
  const std::string id = prepared.at("draft").at("draftId");
  const std::size_t mark = service().requests().size();

  const nlohmann::json state = ok_value(harness().call("wallet_cancel_draft", draft_args(id)));
  EXPECT_GT(state.at("revision").get<std::uint64_t>(), prepared.at("state").at("revision").get<std::uint64_t>());
  nlohmann::json log = service().requests(mark);
  ASSERT_EQ(count_requests(log, api::cancel_draft_path(id), "POST"), 1u);
  EXPECT_EQ(log.at(0).at("body"), "{}");

  // Gone here: no confirmation, and a second cancel is refused without a request.
  EXPECT_EQ(harness().call("wallet_confirm", draft_args(id)).code(), "DRAFT_NOT_FOUND");
  EXPECT_EQ(harness().call("wallet_cancel_draft", draft_args(id)).code(), "DRAFT_NOT_FOUND");
  EXPECT_EQ(count_requests(service().requests(mark), api::cancel_draft_path(id)), 1u);
  // A draft id that is not the current draft's: refused, nothing sent, the draft stays.
  const std::string next = prepare().at("draft").at("draftId");
  EXPECT_EQ(harness().call("wallet_cancel_draft", draft_args(id)).code(), "DRAFT_NOT_FOUND");
  EXPECT_TRUE(harness().call("wallet_cancel_draft", draft_args(next)).ok());
  // The service let go of the coins: the whole balance can be sent again.
  const std::string last = ok_value(harness().call("wallet_prepare", prepare_args(kRecipient, "10"))).at("draft").at("draftId");

  // The service unreachable for the cancel: its code is the answer, yet the draft is gone here.
  service().script_fault(api::cancel_draft_path(last), {{"kind", "status"}, {"status", 503}});
  EXPECT_EQ(harness().call("wallet_cancel_draft", draft_args(last)).code(), "API_UNAVAILABLE");
  EXPECT_EQ(harness().call("wallet_confirm", draft_args(last)).code(), "DRAFT_NOT_FOUND");
}

TEST_F(TransferCommands, ASubmissionAnsweredUnregisteredEndsTheSessionAndStillRefreshes) {
  const std::string id = prepare().at("draft").at("draftId");
  service().script_fault(api::submit_draft_path(id), {{"kind", "unregistered"}});
  const std::size_t events = harness().events.count();
  ASSERT_TRUE(harness().call("wallet_confirm", draft_args(id)).ok());
  settle();
  // The refresh that followed found no session, and the event announced that state.
  EXPECT_GT(harness().events.count(), events);
  const nlohmann::json state = ok_value(harness().call("wallet_state"));
  EXPECT_FALSE(state.at("wallet").at("authenticated").get<bool>());
  EXPECT_EQ(pending_ids_on_disk(harness().folder()), std::vector<std::string>{id});
}

TEST_F(TransferCommands, ALockBetweenConfirmationAndSubmissionSendsNothing) {
  const std::string id = prepare().at("draft").at("draftId");
  const std::size_t mark = service().requests().size();
  auto permit = harness().host().network_lock.try_acquire();
  ASSERT_TRUE(permit.has_value());
  ASSERT_TRUE(harness().call("wallet_confirm", draft_args(id)).ok());
  ASSERT_TRUE(harness().call("wallet_lock").ok());
  const std::size_t events = harness().events.count();
  permit->release();
  settle();
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id)), 0u);
  // The task stayed silent, and the entry stays for the refreshes to follow after an unlock.
  EXPECT_EQ(harness().events.count(), events);
  EXPECT_EQ(pending_ids_on_disk(harness().folder()), std::vector<std::string>{id});
}

TEST_F(TransferCommands, AConfirmationInTheExpirySecondIsRefused) {
  const std::size_t mark = service().requests().size();
  const nlohmann::json draft = prepare().at("draft");
  const std::string id = draft.at("draftId");
  clock_->freeze_wall(draft.at("expiresAt").get<std::int64_t>());
  EXPECT_EQ(harness().call("wallet_confirm", draft_args(id)).code(), "DRAFT_EXPIRED");
  // Refused for good: the draft is gone, nothing was signed into the pending file or sent.
  EXPECT_EQ(harness().call("wallet_confirm", draft_args(id)).code(), "DRAFT_NOT_FOUND");
  clock_->thaw();
  settle();
  EXPECT_TRUE(pending_ids_on_disk(harness().folder()).empty());
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id)), 0u);
}

TEST_F(TransferCommands, AConfirmationInTheLastSecondBeforeExpiryGoesThrough) {
  const std::size_t mark = service().requests().size();
  const nlohmann::json draft = prepare().at("draft");
  const std::string id = draft.at("draftId");
  clock_->freeze_wall(draft.at("expiresAt").get<std::int64_t>() - 1);
  EXPECT_TRUE(harness().call("wallet_confirm", draft_args(id)).ok());
  clock_->thaw();
  service().await_requests(1, api::submit_draft_path(id), mark);
  settle();
  EXPECT_EQ(count_requests(service().requests(mark), api::submit_draft_path(id)), 1u);
  EXPECT_EQ(pending_ids_on_disk(harness().folder()), std::vector<std::string>{id});
}

// A preparation that fails after its draft exists withdraws the draft, here and at the service.
TEST_F(TransferCommands, AFailedPreparationCleansUpItsDraft) {
  struct Case {
    const char* what;
    const char* path;  // the faulted path ("*": prefix), or nullptr for none
    nlohmann::json fault;
    const char* method;
    const char* code;
  };
  const nlohmann::json not_ready = {{"kind", "status"}, {"status", 409}, {"body", {{"error", {{"code", "DRAFT_NOT_READY"}}}}}};
  const Case cases[] = {
      {"a prepare answer naming another operation", "/v1/orvex/prepare", {{"kind", "otherId"}}, "POST",
       "INVALID_RESPONSE"},
      {"a prepare answer that is a list", "/v1/orvex/prepare",
       {{"kind", "status"}, {"status", 200}, {"body", nlohmann::json::array({"operationId"})}}, "POST",
       "INVALID_RESPONSE"},
      {"a prepare answer that is not JSON", "/v1/orvex/prepare",
       {{"kind", "status"}, {"status", 200}, {"body", "{\"operationId\":"}}, "POST", "INVALID_RESPONSE"},
      {"the service refuses the preparation", "/v1/orvex/prepare",
       {{"kind", "status"}, {"status", 400}, {"body", {{"error", {{"code", "INSUFFICIENT_BALANCE"}}}}}}, "POST",
       "INSUFFICIENT_BALANCE"},
      {"the service answers a poll DRAFT_NOT_READY", "/v1/orvex/drafts/*", not_ready, "GET", "DRAFT_NOT_READY"},
      {"a poll fails and so does the cancel", "/v1/orvex/drafts/*", {{"kind", "status"}, {"status", 503}}, nullptr,
       "API_UNAVAILABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t mark = service().requests().size();
    service().script_fault(c.path, c.fault, c.method == nullptr ? 2 : 1,
                           c.method == nullptr ? std::nullopt : std::optional<std::string_view>(c.method));
    const auto reply = harness().call("wallet_prepare", prepare_args(kRecipient, "1.2345"));
    EXPECT_EQ(reply.code(), c.code) << reply.text;
    const nlohmann::json log = service().requests(mark);
    ASSERT_FALSE(log.empty());
    const std::string id = nlohmann::json::parse(log.at(0).at("body").get<std::string>()).at("operationId");
    EXPECT_EQ(count_requests(log, api::cancel_draft_path(id), "POST"), 1u);
    // The wallet no longer holds the draft: it can neither be confirmed nor block a new one.
    EXPECT_EQ(harness().call("wallet_confirm", draft_args(id)).code(), "DRAFT_NOT_FOUND");
  }

  // An input the wallet core refuses sends nothing at all.
  const std::size_t mark = service().requests().size();
  EXPECT_EQ(harness().call("wallet_prepare", prepare_args(kRecipient, "0")).code(), "INVALID_AMOUNT");
  EXPECT_EQ(harness().call("wallet_prepare", prepare_args(address_, "1")).code(), "SELF_TRANSFER");
  EXPECT_TRUE(service().requests(mark).empty());
  // A malformed input is the shell's argument error, before the command runs.
  const auto malformed = harness().call("wallet_prepare", R"({"input":{"kind":"private","recipient":1,"amount":"1"}})");
  EXPECT_FALSE(malformed.ok());
  EXPECT_TRUE(malformed.error().is_string()) << malformed.text;
  EXPECT_TRUE(service().requests(mark).empty());
}

TEST_F(TransferCommands, AnUnregisteredWalletLosesItsSessionAndStillCancels) {
  const std::size_t mark = service().requests().size();
  service().script_fault("/v1/orvex/drafts/*", {{"kind", "unregistered"}}, 1, "GET");
  const auto reply = harness().call("wallet_prepare", prepare_args(kRecipient, "1.2345"));
  EXPECT_EQ(reply.code(), "WALLET_UNREGISTERED");
  const nlohmann::json log = service().requests(mark);
  const std::string id = nlohmann::json::parse(log.at(0).at("body").get<std::string>()).at("operationId");
  // The cancel still goes out, with the session token the preparation used.
  ASSERT_EQ(count_requests(log, api::cancel_draft_path(id), "POST"), 1u);
  EXPECT_EQ(log.at(log.size() - 1).at("headers").at("authorization"), log.at(0).at("headers").at("authorization"));
  const nlohmann::json state = ok_value(harness().call("wallet_state"));
  EXPECT_FALSE(state.at("wallet").at("authenticated").get<bool>());
  EXPECT_EQ(harness().call("wallet_prepare", prepare_args(kRecipient, "1")).code(), "LOGIN_REQUIRED");
}

// Virtual timers and a held elapsed time: the polling's pace and its limit, to the nanosecond.
class TransferPolling : public TransferCommands {
 protected:
  void SetUp() override {
    timers_ = std::make_shared<app::VirtualTimers>();
    TransferCommands::SetUp();
  }
  std::size_t polls(std::size_t mark, const std::string& id) {
    return count_requests(service().requests(mark), api::draft_path(id), "GET");
  }
};

TEST_F(TransferPolling, PollsEvery400MsAndGivesUpOnlyAfterMoreThan25s) {
  service().set_schedule({{"draftPolls", 1000}});
  const core::Elapsed start = clock_->elapsed();
  clock_->freeze_elapsed(start);
  const std::size_t mark = service().requests().size();
  auto reply = harness().call_async("wallet_prepare", prepare_args(kRecipient, "1.2345"));

  // The first poll follows the preparation at once; then the command sleeps.
  ASSERT_TRUE(timers_->wait_for_sleepers(1));
  const nlohmann::json log = service().requests(mark);
  const std::string id = nlohmann::json::parse(log.at(0).at("body").get<std::string>()).at("operationId");
  EXPECT_EQ(polls(mark, id), 1u);
  // Not a moment before 400 ms.
  EXPECT_EQ(timers_->advance(std::chrono::milliseconds(399)), 0u);
  EXPECT_EQ(polls(mark, id), 1u);

  // A not-ready answer exactly 25 s after the start still sleeps and polls again.
  clock_->freeze_elapsed(start + std::chrono::seconds(25));
  EXPECT_EQ(timers_->advance(std::chrono::milliseconds(1)), 1u);
  ASSERT_TRUE(timers_->wait_for_sleepers(1));
  EXPECT_EQ(polls(mark, id), 2u);

  // One nanosecond more and the next not-ready answer ends it, with the clean-up.
  clock_->freeze_elapsed(start + std::chrono::seconds(25) + std::chrono::nanoseconds(1));
  EXPECT_EQ(timers_->advance(std::chrono::milliseconds(400)), 1u);
  const auto answer = app::testing::parse_reply(reply->wait());
  EXPECT_EQ(answer.code(), "DRAFT_NOT_READY");
  EXPECT_EQ(polls(mark, id), 3u);
  EXPECT_EQ(count_requests(service().requests(mark), api::cancel_draft_path(id), "POST"), 1u);
}

}  // namespace
}  // namespace orvex::testing
