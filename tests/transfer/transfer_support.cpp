/*
 * Helpers that bring a wallet on the headless harness to a logged-in state, and then read what the
 * transfer scenarios leave behind. Wallet creation, unlock and the log-in steps that touch wallet
 * state run through the wallet core inside harness.with_core, while the log-in's network calls use
 * the host's own API client outside it. Any failed step throws a runtime_error that names the
 * step. The other functions read reply values, wallet-state JSON, the pending journal on disk and
 * a request log.
 */
#include "transfer_support.h"

#include <stdexcept>
#include <utility>

#include "api/client.h"
#include "api/paths.h"
#include "api/request_test_support.h"
#include "core/key_lifecycle.h"
#include "core/login.h"
#include "core/wallet_core.h"
#include "records/json.h"
#include "records/login.h"
#include "records/product.h"
#include "storage/app_data.h"

namespace orvex::testing {

namespace {

using api::testing::run;

// Throwing "step: why" stops the test at the first broken step, and [[noreturn]] lets callers
// dereference a result right after checking it.
[[noreturn]] void fail(std::string_view step, std::string_view why) {
  throw std::runtime_error(std::string(step) + ": " + std::string(why));
}

}  // namespace

// Fields not set here keep the HeadlessOptions defaults, and a null clock or timers pointer is
// passed through as null.
app::testing::HeadlessOptions host_options(std::string base_url, std::string ca_file,
                                           std::shared_ptr<const core::Clock> clock,
                                           std::shared_ptr<app::Timers> timers) {
  app::testing::HeadlessOptions options;
  options.base_url = std::move(base_url);
  options.ca_file = std::move(ca_file);
  options.clock = std::move(clock);
  options.timers = std::move(timers);
  return options;
}

std::string create_wallet(app::testing::HeadlessHost& harness) {
  std::string address;
  harness.with_core([&](app::CoreState& state) {
    auto created = core::create_wallet(state.core, records::SecretString(kWalletPassword));
    if (!created) fail("create", created.error().text());
    address = *created;
    // The backup must lie outside the data folder; only the fact that it was saved matters here.
    std::filesystem::path backup = state.core.storage_root;
    // += appends to the path with no separator, so "/tmp/w" becomes "/tmp/w-backup.json", a file
    // beside the data folder.
    backup += "-backup.json";
    if (auto saved = core::export_backup(state.core, backup); !saved) fail("backup", saved.error().text());
    // The file is only reached when the export succeeded, since a failed export has already
    // thrown.
    std::filesystem::remove(backup);
  });
  return address;
}

void unlock_wallet(app::testing::HeadlessHost& harness) {
  // The handle is created inside the callback and must outlive it, hence the optional; between the
  // two with_core calls, decrypt_for_unlock works only on the handle and the password.
  std::optional<core::UnlockHandle> handle;
  harness.with_core([&](app::CoreState& state) {
    auto begun = core::begin_unlock(state.core);
    if (!begun) fail("unlock", begun.error().text());
    handle.emplace(std::move(*begun));
  });
  core::UnlockResult result =
      core::decrypt_for_unlock(std::move(*handle), records::SecretString(kWalletPassword));
  harness.with_core([&](app::CoreState& state) {
    if (auto done = core::finish_unlock(state.core, std::move(result)); !done) fail("unlock", done.error().text());
  });
}

void log_in(app::testing::HeadlessHost& harness, const std::optional<std::string>& access_code) {
  const api::ApiClient& client = *harness.host().api;
  std::optional<core::Ticket> ticket;
  harness.with_core([&](app::CoreState& state) {
    auto begun = core::begin_login(state.core);
    if (!begun) fail("log-in", begun.error().text());
    ticket.emplace(std::move(*begun));
  });
  // With an access code "X" the body is {"accessCode":"X","address":…}; without one, only the
  // address is sent.
  nlohmann::json body = {{"address", ticket->wallet_address}};
  if (access_code) body["accessCode"] = *access_code;
  auto challenge = run(api::post_json(client, std::string(api::kChallengePath), body));
  if (!challenge) fail("challenge", challenge.error().code_text());
  std::string verify_body;
  harness.with_core([&](app::CoreState& state) {
    auto verify = core::answer_challenge(state.core, *ticket, challenge->view());
    if (!verify) fail("answer challenge", verify.error().text());
    records::write_verify_request(*verify, verify_body);
  });
  // The verify body from answer_challenge is sent as a secret string through api_request instead
  // of post_json.
  auto session = run(api::api_request({records::SecretString(verify_body), api::HttpMethod::kPost, client,
                                       std::string(api::kVerifyPath), std::nullopt}));
  if (!session) fail("verify", session.error().code_text());
  harness.with_core([&](app::CoreState& state) {
    // The same ticket used for the challenge ties the accepted session to this log-in.
    if (auto accepted = core::accept_session(state.core, *ticket, session->view()); !accepted) {
      fail("session", accepted.error().text());
    }
  });
}

nlohmann::json ok_value(const app::testing::Reply& reply) {
  if (!reply.ok()) throw std::runtime_error("the command failed: " + reply.text);
  return reply.value();
}

// The first match wins and a missing id gives JSON null, but at() throws when the state lacks
// wallet.orvex.operations or an entry lacks operationId.
nlohmann::json operation_in(const nlohmann::json& state, std::string_view id) {
  for (const auto& operation : orvex_of(state).at("operations")) {
    if (operation.at("operationId") == id) return operation;
  }
  return nullptr;
}

std::string prepare_args(std::string_view recipient, std::string_view amount) {
  // Keys come out sorted, e.g. ("r","5") gives
  // {"input":{"amount":"5","kind":"private","recipient":"r"}}, and the amount stays a string.
  return nlohmann::json{{"input", {{"kind", "private"}, {"recipient", recipient}, {"amount", amount}}}}.dump();
}

std::string draft_args(std::string_view draft_id) { return nlohmann::json{{"draftId", draft_id}}.dump(); }

std::vector<records::Saved> pending_on_disk(const std::filesystem::path& folder) {
  // The outer failure means the file could not be read, and an empty inner value means there is no
  // file, which gives an empty list.
  auto bytes = storage::read_storage_file(folder, "orvex-pending.json");
  if (!bytes) fail("pending file", "unreadable");
  if (!bytes->has_value()) return {};
  auto file = records::parse_journal_v_json(**bytes);
  if (!file) fail("pending file", file.error().message);
  return std::move(file->pending);
}

std::vector<std::string> pending_ids_on_disk(const std::filesystem::path& folder) {
  std::vector<std::string> ids;
  for (const records::Saved& entry : pending_on_disk(folder)) ids.push_back(entry.id);
  return ids;
}

std::size_t count_requests(const nlohmann::json& log, std::string_view path,
                           std::optional<std::string_view> method) {
  std::size_t count = 0;
  // The path must match exactly, and the method is checked only when one is given; at() throws on
  // entries missing a checked key.
  for (const auto& entry : log) {
    if (entry.at("path") != path) continue;
    if (method && entry.at("method") != *method) continue;
    ++count;
  }
  return count;
}

}  // namespace orvex::testing
