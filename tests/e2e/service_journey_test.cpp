// The headless wallet (the real wallet core and the real API client over TLS) against the
// reference service: log-in with an access code, refresh, a transfer from preparation to the
// service's confirmation, and the proposals the wallet must refuse. Every answer goes through
// the wallet core's strict readers exactly as the program hands it over.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/paths.h"
#include "api/request_test_support.h"
#include "core/key_lifecycle.h"
#include "core/login.h"
#include "core/orvex_refresh.h"
#include "core/orvex_transfer.h"
#include "core/test_support.h"
#include "records/login.h"
#include "records/product.h"
#include "reference_service.h"

namespace orvex {
namespace {

using api::testing::run;
using core::WalletErrorCode;

// Every wallet in these tests is created with this one fixed password.
const char* const kPassword = "correct horse battery staple";

// Formats an API failure as "CODE/status", for example "WALLET_UNREGISTERED/403". The tests
// compare whole failure texts against this form, and a failure with no HTTP answer shows status 0,
// as in "API_UNAVAILABLE/0".
std::string describe(const api::ApiError& error) {
  return std::string(error.code_text()) + "/" + std::to_string(error.status);
}

// Copies the ticket's session token into a new SecretString on each call. The result always holds
// a value, so every request made with it carries the session.
std::optional<records::SecretString> token_of(const core::Ticket& ticket) {
  return records::SecretString(ticket.session_token.view());
}

// A failed step of a journey, with what failed.
struct Failure {
  // Holds the text "step: reason" built by fail(), which the tests compare with expected strings
  // such as "challenge: INVALID_ACCESS_CODE/403".
  std::string what;
};
template <typename T>
using Step = std::expected<T, Failure>;

// One wallet as the program holds it: a wallet core in its own data folder, with a backup
// exported (so it may log in), and an API client pointed at the service.
class HeadlessWallet {
 public:
  // Steps run in a fixed order: open the core in its scratch folder, create the wallet, export a
  // backup, then build the client. Any failure throws, so a test stops before it uses a half-built
  // wallet.
  explicit HeadlessWallet(const testing::ReferenceService& service) {
    auto opened = core::open_wallet_core(folder_.path());
    if (!opened) throw std::runtime_error("open: " + std::string(opened.error().text()));
    core_.emplace(std::move(*opened));
    auto created = core::create_wallet(*core_, records::SecretString(kPassword));
    if (!created) throw std::runtime_error("create: " + std::string(created.error().text()));
    address_ = *created;
    // The backup goes to a second scratch folder, separate from the core's data folder.
    if (!core::export_backup(*core_, backups_.path() / "backup.json")) throw std::runtime_error("backup failed");
    auto client = api::ApiClient::create({service.base_url(), service.ca_file()});
    if (!client) throw std::runtime_error("api client failed");
    client_ = std::move(*client);
  }

  core::WalletCore& core() { return *core_; }
  const std::string& address() const { return address_; }
  const api::ApiClient& client() const { return *client_; }

  // The log-in exchange of the log-in command.
  Step<void> log_in(std::optional<std::string> access_code) {
    // Only the challenge request may carry an access code. With nullopt the "accessCode" field is
    // left out, and the service then decides by the wallet's registration, as the
    // unregistered-wallet test shows.
    auto ticket = core::begin_login(*core_);
    if (!ticket) return fail("begin_login", ticket.error().text());
    nlohmann::json body = {{"address", ticket->wallet_address}};
    if (access_code) body["accessCode"] = *access_code;
    auto challenge = run(api::post_json(*client_, std::string(api::kChallengePath), body));
    if (!challenge) return fail("challenge", describe(challenge.error()));
    // The core answers the challenge, and that answer is serialised and posted to the verify path
    // with no session token, since none exists yet.
    auto verify = core::answer_challenge(*core_, *ticket, challenge->view());
    if (!verify) return fail("answer_challenge", verify.error().text());
    std::string verify_body;
    records::write_verify_request(*verify, verify_body);
    auto session = run(api::api_request({records::SecretString(verify_body), api::HttpMethod::kPost,
                                         *client_, std::string(api::kVerifyPath), std::nullopt}));
    if (!session) return fail("verify", describe(session.error()));
    // Only after accept_session does the core hold a session; the tests read it through
    // core().session.
    if (auto accepted = core::accept_session(*core_, *ticket, session->view()); !accepted) {
      return fail("accept_session", accepted.error().text());
    }
    return {};
  }

  // One refresh pass: profile, balance, history, then a poll of each pending operation.
  Step<void> refresh() {
    // A single ticket supplies the session token for the profile, balance, history and operation
    // requests of this pass.
    auto ticket = core::orvex_ticket(*core_);
    if (!ticket) return fail("orvex_ticket", ticket.error().text());
    auto profile = run(api::api_get(*client_, std::string(api::kProfilePath), token_of(*ticket)));
    if (!profile) return fail("profile", describe(profile.error()));
    auto balance = run(api::api_get(*client_, std::string(api::kBalancePath), token_of(*ticket)));
    if (!balance) return fail("balance", describe(balance.error()));
    auto history = run(api::api_get(*client_, std::string(api::kHistoryPath), token_of(*ticket)));
    if (!history) return fail("history", describe(history.error()));
    std::vector<records::OperationV> polled;
    std::vector<std::string> not_found;
    // A poll answered with a not-found error is collected rather than treated as a failure, so
    // accept_orvex_refresh decides what happens to that id. The scripted "notFound" case relies on
    // this to keep the refresh successful.
    for (const std::string& id : core::pending_orvex_ids(*core_, *ticket)) {
      auto answer = run(api::api_get(*client_, api::operation_path(id), token_of(*ticket)));
      if (!answer && answer.error().code == api::ApiErrorCode::kNotFound) {
        not_found.push_back(id);
        continue;
      }
      // Any other poll error ends the pass before the core sees any of the answers.
      if (!answer) return fail("operation poll", describe(answer.error()));
      auto operation = core::accept_orvex_operation(*core_, *ticket, id, answer->view());
      if (!operation) return fail("accept_orvex_operation", operation.error().text());
      polled.push_back(std::move(*operation));
    }
    // All answers reach the core together, so a failing step leaves the core's state as it was
    // before this pass.
    if (auto accepted = core::accept_orvex_refresh(*core_, *ticket, profile->view(), balance->view(),
                                                   history->view(), polled, not_found);
        !accepted) {
      return fail("accept_orvex_refresh", accepted.error().text());
    }
    return {};
  }

  // Preparation and polls until the wallet core accepts the service's proposal; gives the
  // draft id. `max_polls` bounds the polls, it is not a wait: each poll is answered at once.
  Step<std::string> prepare(const std::string& recipient, const std::string& amount, int max_polls = 10) {
    // The amount is passed as decimal text. The first journey shows "1.2345" stored in history as
    // "12345".
    auto prepared = core::prepare_orvex_draft(
        *core_, {records::TransferKind::kPrivate, std::nullopt, recipient, amount});
    if (!prepared) return fail_as<std::string>("prepare_orvex_draft", prepared.error().text());
    std::string body;
    records::write_prepare_request_v(prepared->request, body);
    auto answer = run(api::api_request({records::SecretString(body), api::HttpMethod::kPost, *client_,
                                        std::string(api::kPreparePath), token_of(prepared->ticket)}));
    if (!answer) return fail_as<std::string>("prepare", describe(answer.error()));
    // accept_orvex_draft_response yields false while the service reports the draft as not ready.
    // With a schedule of two not-ready answers, the third poll brings the proposal, which is the
    // request count the first test checks.
    for (int poll = 0; poll < max_polls; ++poll) {
      auto draft = run(api::api_get(*client_, api::draft_path(prepared->operation_id),
                                    token_of(prepared->ticket)));
      if (!draft) return fail_as<std::string>("draft poll", describe(draft.error()));
      auto accepted = core::accept_orvex_draft_response(*core_, prepared->ticket,
                                                        prepared->operation_id, draft->view());
      if (!accepted) return fail_as<std::string>("accept_orvex_draft_response", accepted.error().text());
      // The draft id is the operation id that the core assigned during preparation.
      if (*accepted) return prepared->operation_id;
    }
    return fail_as<std::string>("draft poll", "never ready");
  }

  // Cancellation of the draft, in the wallet core and at the service.
  Step<void> cancel(std::string draft_id) {
    // The core cancels first and returns the ticket whose token authorises the service-side
    // cancellation, which is posted with an empty JSON object as its body.
    auto ticket = core::cancel_orvex_draft(*core_, draft_id);
    if (!ticket) return fail("cancel_orvex_draft", ticket.error().text());
    auto answer = run(api::post_json(*client_, api::cancel_draft_path(draft_id),
                                     nlohmann::json::object(), token_of(*ticket)));
    if (!answer) return fail("cancel", describe(answer.error()));
    return {};
  }

  // Confirmation (the pending entry goes to disk) and submission.
  Step<void> confirm_and_submit(const std::string& draft_id) {
    // confirm_orvex_draft writes the pending entry before anything is sent. The tests then expect
    // exactly one pending operation after submission.
    auto confirmed = core::confirm_orvex_draft(*core_, draft_id);
    if (!confirmed) return fail("confirm_orvex_draft", confirmed.error().text());
    if (auto checked = core::check_orvex_ticket(*core_, confirmed->ticket); !checked) {
      return fail("check_orvex_ticket", checked.error().text());
    }
    std::string body;
    records::write_submit_request_v(confirmed->request, body);
    auto answer = run(api::api_request({records::SecretString(body), api::HttpMethod::kPost, *client_,
                                        api::submit_draft_path(draft_id), token_of(confirmed->ticket)}));
    if (!answer) return fail("submit", describe(answer.error()));
    return {};
  }

 private:
  // Builds the failure text as step, colon, reason. The unexpected value converts to a Step of any
  // type.
  static std::unexpected<Failure> fail(std::string_view step, std::string_view why) {
    return std::unexpected(Failure{std::string(step) + ": " + std::string(why)});
  }
  // Gives the same failure typed as Step<T>, for use in prepare, which returns a draft id.
  template <typename T>
  static Step<T> fail_as(std::string_view step, std::string_view why) {
    return fail(step, why);
  }

  // Members are built in declaration order and destroyed in reverse. Both folders therefore exist
  // before core_ opens, and they outlive the core and the client.
  storage::testing::ScratchFolder folder_;
  storage::testing::ScratchFolder backups_;
  // This is optional only so the constructor can fill it after open_wallet_core succeeds.
  std::optional<core::WalletCore> core_;
  std::string address_;
  std::unique_ptr<api::ApiClient> client_;
};

// One reference service serves the whole suite. It is started in SetUpTestSuite and deleted in
// TearDownTestSuite.
class ServiceJourney : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing::ReferenceService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Before each test the service is reset with its own access code as the list of accepted codes,
  // so no wallet registration or schedule carries over from an earlier test.
  void SetUp() override { service_->reset({{"accessCodes", {service_->access_code()}}}); }

  static testing::ReferenceService* service_;
};

testing::ReferenceService* ServiceJourney::service_ = nullptr;

// The paths of the logged requests, in order.
std::vector<std::string> paths_of(const nlohmann::json& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.at("path").get<std::string>());
  return paths;
}

// The schedule gives two not-ready draft polls, one refresh seeing the operation queued and one
// seeing it submitted.
TEST_F(ServiceJourney, ANewWalletLogsInWithItsCodeAndSendsATransferUntilItIsConfirmed) {
  HeadlessWallet wallet(*service_);
  const std::string recipient = core::testing::test_address(0x42);
  service_->fund(wallet.address(), {"50000"});
  service_->set_schedule({{"draftPolls", 2}, {"queuedRefreshes", 1}, {"submittedRefreshes", 1}});

  auto logged_in = wallet.log_in(service_->access_code());
  ASSERT_TRUE(logged_in) << logged_in.error().what;
  auto refreshed = wallet.refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().what;
  ASSERT_TRUE(wallet.core().orvex.balance.has_value());
  EXPECT_EQ(*wallet.core().orvex.balance, "50000");

  auto draft = wallet.prepare(recipient, "1.2345");
  ASSERT_TRUE(draft) << draft.error().what;
  // Two "not ready" answers, then the proposal.
  EXPECT_EQ(service_->await_requests(0, api::draft_path(*draft), 0, 0).size(), 3u);
  auto submitted = wallet.confirm_and_submit(*draft);
  ASSERT_TRUE(submitted) << submitted.error().what;
  ASSERT_EQ(wallet.core().orvex.pending.size(), 1u);

  // The first refresh finds it submitted and keeps it pending; the second finds it confirmed.
  auto first = wallet.refresh();
  ASSERT_TRUE(first) << first.error().what;
  ASSERT_EQ(wallet.core().orvex.pending.size(), 1u);
  ASSERT_EQ(wallet.core().orvex.history.size(), 1u);
  EXPECT_EQ(wallet.core().orvex.history.front().status, records::OperationStatus::kSubmitted);
  EXPECT_EQ(*wallet.core().orvex.balance, "50000");
  auto second = wallet.refresh();
  ASSERT_TRUE(second) << second.error().what;
  EXPECT_TRUE(wallet.core().orvex.pending.empty());
  ASSERT_EQ(wallet.core().orvex.history.size(), 1u);
  const records::OperationV& operation = wallet.core().orvex.history.front();
  EXPECT_EQ(operation.operation_id, *draft);
  EXPECT_EQ(operation.status, records::OperationStatus::kConfirmed);
  EXPECT_EQ(operation.recipient, recipient);
  // The amount "1.2345" sent to prepare is recorded as "12345".
  EXPECT_EQ(operation.amount, "12345");
  EXPECT_TRUE(operation.transaction_hash.has_value());
  // The coins moved: the change came back to the sender, the amount went to the recipient.
  EXPECT_EQ(*wallet.core().orvex.balance, "37655");
  EXPECT_EQ(service_->state(recipient).at("balance"), "12345");

  // The wallet registered with its code: a second log-in needs none.
  auto again = wallet.log_in(std::nullopt);
  EXPECT_TRUE(again) << again.error().what;
}

TEST_F(ServiceJourney, AnUnregisteredWalletNeedsAValidAccessCode) {
  HeadlessWallet wallet(*service_);
  // The failures come from the challenge request, so no session is ever set. A well-formed
  // 32-character code that the service does not accept gives INVALID_ACCESS_CODE rather than
  // WALLET_UNREGISTERED.
  auto without = wallet.log_in(std::nullopt);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().what, "challenge: WALLET_UNREGISTERED/403");
  auto wrong = wallet.log_in(std::string(32, 'a'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().what, "challenge: INVALID_ACCESS_CODE/403");
  EXPECT_FALSE(wallet.core().session.has_value());

  // Registering at the service alone is enough: the next log-in needs no code.
  service_->register_wallet(wallet.address());
  auto registered = wallet.log_in(std::nullopt);
  EXPECT_TRUE(registered) << registered.error().what;
  EXPECT_TRUE(wallet.core().session.has_value());
}

TEST_F(ServiceJourney, TheWalletRefusesEveryDishonestProposalAndSendsNoSubmission) {
  const std::string recipient = core::testing::test_address(0x43);
  // With zero draft polls the first poll brings the proposal, so each prepare below uses max_polls
  // 1.
  service_->set_schedule({{"draftPolls", 0}});
  HeadlessWallet wallet(*service_);
  service_->fund(wallet.address(), {"50000"});
  ASSERT_TRUE(wallet.log_in(service_->access_code()));
  ASSERT_TRUE(wallet.refresh());
  for (const char* kind : {"wrongRecipient", "wrongAmount", "changeToOther", "thirdOutput",
                           "foreignInputs", "badDigest", "longExpiry"}) {
    SCOPED_TRACE(kind);
    // Each kind makes the next proposal dishonest in one way, and each must be refused with
    // INVALID_ORVEX_ASSEMBLY.
    service_->propose_dishonest(kind);
    auto draft = wallet.prepare(recipient, "1.2345", 1);
    ASSERT_FALSE(draft);
    EXPECT_EQ(draft.error().what, "accept_orvex_draft_response: INVALID_ORVEX_ASSEMBLY");
    // The refused proposal is not kept; the user cancels the draft, here and at the service.
    ASSERT_TRUE(wallet.core().orvex.draft.has_value());
    EXPECT_FALSE(wallet.core().orvex.draft->challenge.has_value());
    const std::string draft_id = wallet.core().orvex.draft->view.draft_id;
    auto cancelled = wallet.cancel(draft_id);
    ASSERT_TRUE(cancelled) << cancelled.error().what;
  }
  // No request path in the whole log contains "/submit": nothing was sent for a refused proposal.
  for (const std::string& path : paths_of(service_->requests())) {
    EXPECT_EQ(path.find("/submit"), std::string::npos) << path;
  }
  // After seven refusals and cancellations an honest proposal still goes through.
  auto honest = wallet.prepare(recipient, "1.2345", 1);
  ASSERT_TRUE(honest) << honest.error().what;
  auto submitted = wallet.confirm_and_submit(*honest);
  EXPECT_TRUE(submitted) << submitted.error().what;
}

TEST_F(ServiceJourney, ScriptedFaultsReachTheWalletAsTheErrorsTheyStandFor) {
  // The "manual" schedule keeps the submitted operation where it is until advance_operation moves
  // it, so it stays pending through every fault.
  service_->set_schedule({{"draftPolls", 0}, {"manual", true}});
  HeadlessWallet wallet(*service_);
  service_->fund(wallet.address(), {"50000"});
  ASSERT_TRUE(wallet.log_in(service_->access_code()));
  ASSERT_TRUE(wallet.refresh());
  auto draft = wallet.prepare(core::testing::test_address(0x44), "2");
  ASSERT_TRUE(draft) << draft.error().what;
  ASSERT_TRUE(wallet.confirm_and_submit(*draft));
  const std::string poll = api::operation_path(*draft);

  struct Case {
    std::string path;
    nlohmann::json fault;
    std::string failure;  // empty: the refresh still succeeds
  };
  // Each case lists the path to fault, the fault, and the exact failure text expected. An empty
  // failure text means the refresh must still succeed, as for a not-found poll.
  const std::vector<Case> cases = {
      {std::string(api::kProfilePath), {{"kind", "status"}, {"status", 503}, {"body", {{"error", {{"code", "RATE_LIMITED"}}}}}},
       "profile: RATE_LIMITED/503"},
      {std::string(api::kProfilePath), {{"kind", "unregistered"}}, "profile: WALLET_UNREGISTERED/403"},
      {std::string(api::kHistoryPath), {{"kind", "unauthorized"}}, "history: SESSION_EXPIRED/401"},
      {std::string(api::kBalancePath), {{"kind", "oversize"}, {"bytes", 1048577}}, "balance: API_UNAVAILABLE/0"},
      {std::string(api::kBalancePath), {{"kind", "oversize"}, {"bytes", 1048577}, {"contentLength", false}},
       "balance: API_UNAVAILABLE/0"},
      {std::string(api::kHistoryPath), {{"kind", "cut"}, {"bytes", 2048}}, "history: API_UNAVAILABLE/0"},
      {poll, {{"kind", "otherId"}}, "accept_orvex_operation: ORVEX_OPERATION_MISMATCH"},
      {std::string(api::kHistoryPath), {{"kind", "contradict"}}, "accept_orvex_refresh: ORVEX_OPERATION_MISMATCH"},
      {poll, {{"kind", "notFound"}}, ""},
  };
  // Each case runs two refreshes. The first meets the scripted fault; the second checks that the
  // fault was used up by that one request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    service_->script_fault(c.path, c.fault);
    auto refreshed = wallet.refresh();
    if (c.failure.empty()) {
      EXPECT_TRUE(refreshed) << refreshed.error().what;
    } else {
      ASSERT_FALSE(refreshed);
      EXPECT_EQ(refreshed.error().what, c.failure);
    }
    // A transfer the service has not settled stays pending through every fault.
    EXPECT_EQ(wallet.core().orvex.pending.size(), 1u);
    // The fault was spent on that one request: the next refresh is the service's own.
    auto next = wallet.refresh();
    EXPECT_TRUE(next) << next.error().what;
  }
  // Only after the service marks the operation confirmed does a refresh remove it from pending.
  service_->advance_operation(*draft, "confirmed");
  ASSERT_TRUE(wallet.refresh());
  EXPECT_TRUE(wallet.core().orvex.pending.empty());
}

}  // namespace
}  // namespace orvex
