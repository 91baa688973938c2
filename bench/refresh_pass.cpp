// One refresh pass in which nothing settles -- four pending transfers, a history of a hundred
// operations -- against the reference service on the loopback interface.
//
// The service runs one transfer of a wallet at a time, so of the four pending transfers one is
// the service's own unsettled operation and three are entries the service has not heard of
// (answered 404 "NOT_FOUND", their approvals still fresh, so they stay): all four are polled
// every pass, as the refresh does.
//
// "ours" is the time the wallet core spends on the pass's answers (reading, checking, merging
// the polled operations into the history, deciding what settles); "bare transport" is the time
// a plain libcurl loop takes to fetch the same seven answers from the same server. The ratio
// printed at the end is ours / bare transport.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/paths.h"
#include "api/request_test_support.h"
#include "ratio.h"
#include "core/key_lifecycle.h"
#include "core/login.h"
#include "core/orvex_refresh.h"
#include "core/orvex_transfer.h"
#include "core/uuid.h"
#include "core/wallet_core.h"
#include "records/login.h"
#include "records/product.h"
#include "reference_service.h"
#include "storage/files_test_support.h"

namespace {

using namespace orvex;
using Clock = std::chrono::steady_clock;
using api::testing::run;

constexpr int kHistoryOperations = 100;
constexpr int kPendingTransfers = 4;
// Pending entries the service has never heard of.
constexpr int kUnknownTransfers = 3;

std::optional<records::SecretString> bearer(const core::Ticket& ticket) {
  return records::SecretString(ticket.session_token.view());
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("refresh bench setup: " + what); }

template <class T>
T need(std::expected<T, core::CoreError> value, const char* step) {
  if (!value) fail(std::string(step) + ": " + std::string(value.error().text()));
  return std::move(*value);
}
void need(core::CoreStatus value, const char* step) {
  if (!value) fail(std::string(step) + ": " + std::string(value.error().text()));
}
records::SecretString need(api::ApiResult value, const char* step) {
  if (!value) fail(std::string(step) + ": " + std::string(value.error().code_text()));
  return std::move(*value);
}

// A wallet with a hundred operations at the service, the last four of them still queued and
// pending here, logged in and refreshed once.
class Setup {
 public:
  Setup() {
    service_.set_schedule({{"draftPolls", 0}, {"queuedRefreshes", 0}, {"submittedRefreshes", 0}});
    core_.emplace(need(core::open_wallet_core(folder_.path()), "open"));
    address_ = need(core::create_wallet(*core_, records::SecretString("a bench password")), "create");
    need(core::export_backup(*core_, backups_.path() / "backup.json"), "backup");
    auto client = api::ApiClient::create({service_.base_url(), service_.ca_file()});
    if (!client) fail("api client");
    client_ = std::move(*client);
    service_.fund(address_, std::vector<std::string>(kHistoryOperations, "1000"));
    log_in();
    refresh();

    // Settled transfers fill the history; each refresh lets the service settle the last one.
    for (int i = 0; i < kHistoryOperations - 1; ++i) {
      transfer();
      refresh();
    }
    if (!core_->orvex.pending.empty()) fail("a settled transfer stayed pending");

    // One the service keeps queued, and three it never received, written as one pending file.
    service_.set_schedule({{"manual", true}});
    transfer();
    for (int i = 0; i < kUnknownTransfers; ++i) {
      records::Saved unknown = core_->orvex.pending.front();
      unknown.id = core::new_uuid_text();
      core_->orvex.pending.push_back(std::move(unknown));
    }
    need(core::save_pending_file(*core_), "pending file");
    refresh();
    if (core_->orvex.pending.size() != kPendingTransfers) fail("a pending transfer settled");
    if (core_->orvex.history.size() != kHistoryOperations) fail("history is not full");
    token_ = need(core::orvex_ticket(*core_), "ticket").session_token.view();
  }

  core::WalletCore& core() { return *core_; }
  const api::ApiClient& client() const { return *client_; }
  const testing::ReferenceService& service() const { return service_; }
  const std::string& token() const { return token_; }

  // The seven answers of one pass, through the wallet's own request core.
  struct Answers {
    records::SecretString profile, balance, history;
    std::vector<std::pair<std::string, records::SecretString>> polls;
    std::vector<std::string> not_found;
  };
  Answers fetch(const core::Ticket& ticket) {
    Answers answers{need(run(api::api_get(*client_, std::string(api::kProfilePath), bearer(ticket))), "profile"),
                    need(run(api::api_get(*client_, std::string(api::kBalancePath), bearer(ticket))), "balance"),
                    need(run(api::api_get(*client_, std::string(api::kHistoryPath), bearer(ticket))), "history"),
                    {},
                    {}};
    for (const std::string& id : core::pending_orvex_ids(*core_, ticket)) {
      auto answer = run(api::api_get(*client_, api::operation_path(id), bearer(ticket)));
      if (!answer && answer.error().status == 404 &&
          answer.error().code == api::to_api_error_code(api::ServiceErrorCode::kNotFound)) {
        answers.not_found.push_back(id);
        continue;
      }
      answers.polls.emplace_back(id, need(std::move(answer), "operation"));
    }
    return answers;
  }

  // The wallet core's share of a pass over fetched answers.
  void accept(const core::Ticket& ticket, const Answers& answers) {
    std::vector<records::OperationV> polled;
    for (const auto& [id, body] : answers.polls) {
      polled.push_back(need(core::accept_orvex_operation(*core_, ticket, id, body.view()), "accept operation"));
    }
    need(core::accept_orvex_refresh(*core_, ticket, answers.profile.view(), answers.balance.view(),
                                    answers.history.view(), polled, answers.not_found),
         "accept refresh");
  }

  void refresh() {
    const core::Ticket ticket = need(core::orvex_ticket(*core_), "ticket");
    accept(ticket, fetch(ticket));
  }

 private:
  void log_in() {
    const core::Ticket ticket = need(core::begin_login(*core_), "begin login");
    const nlohmann::json body = {{"address", address_}, {"accessCode", service_.access_code()}};
    auto challenge = need(run(api::post_json(*client_, std::string(api::kChallengePath), body)), "challenge");
    auto verify = need(core::answer_challenge(*core_, ticket, challenge.view()), "answer challenge");
    std::string verify_body;
    records::write_verify_request(verify, verify_body);
    auto session = need(run(api::api_request({records::SecretString(verify_body), api::HttpMethod::kPost,
                                              *client_, std::string(api::kVerifyPath), std::nullopt})),
                        "verify");
    need(core::accept_session(*core_, ticket, session.view()), "session");
  }

  void transfer() {
    const std::string recipient = "0x" + std::string(39, '4') + "2";
    auto prepared = need(core::prepare_orvex_draft(
                             *core_, {records::TransferKind::kPrivate, std::nullopt, recipient, "0.0001"}),
                         "prepare");
    std::string body;
    records::write_prepare_request_v(prepared.request, body);
    need(run(api::api_request({records::SecretString(body), api::HttpMethod::kPost, *client_,
                               std::string(api::kPreparePath), bearer(prepared.ticket)})),
         "prepare request");
    for (int poll = 0;; ++poll) {
      if (poll == 10) fail("the proposal never came");
      auto answer = need(run(api::api_get(*client_, api::draft_path(prepared.operation_id), bearer(prepared.ticket))),
                         "poll");
      auto ready = need(core::accept_orvex_draft_response(*core_, prepared.ticket, prepared.operation_id, answer.view()),
                        "accept proposal");
      if (ready) break;
    }
    auto confirmed = need(core::confirm_orvex_draft(*core_, prepared.operation_id), "confirm");
    std::string submit;
    records::write_submit_request_v(confirmed.request, submit);
    need(run(api::api_request({records::SecretString(submit), api::HttpMethod::kPost, *client_,
                               api::submit_draft_path(prepared.operation_id), bearer(confirmed.ticket)})),
         "submit");
  }

  testing::ReferenceService service_;
  storage::testing::ScratchFolder folder_;
  storage::testing::ScratchFolder backups_;
  std::optional<core::WalletCore> core_;
  std::string address_;
  std::unique_ptr<api::ApiClient> client_;
  std::string token_;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

size_t discard_into(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_RefreshPassOurs(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const core::Ticket ticket = need(core::orvex_ticket(s.core()), "ticket");
    const Setup::Answers answers = s.fetch(ticket);
    const auto start = Clock::now();
    s.accept(ticket, answers);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (s.core().orvex.pending.size() != kPendingTransfers) state.SkipWithError("a pending transfer settled");
}

void BM_RefreshPassBareTransport(benchmark::State& state) {
  Setup& s = setup();
  std::vector<std::string> urls = {s.service().base_url() + std::string(api::kProfilePath),
                                   s.service().base_url() + std::string(api::kBalancePath),
                                   s.service().base_url() + std::string(api::kHistoryPath)};
  for (const records::Saved& entry : s.core().orvex.pending) {
    urls.push_back(s.service().base_url() + api::operation_path(entry.id));
  }
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "content-type: application/json");
  headers = curl_slist_append(headers, ("authorization: Bearer " + s.token()).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CAINFO, s.service().ca_file().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_into);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const std::string& url : urls) {
      body.clear();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      long status = 0;
      if (curl_easy_perform(curl) != CURLE_OK ||
          curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
          (status != 200 && status != 404)) {
        state.SkipWithError("bare request failed");
        break;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

BENCHMARK(BM_RefreshPassOurs)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshPassBareTransport)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return orvex::bench::run_with_ratio(argc, argv, "BM_RefreshPassOurs", "BM_RefreshPassBareTransport",
                                      "refresh pass: wallet core / bare transport",
                                      orvex::bench::RatioKind::kTime);
}
